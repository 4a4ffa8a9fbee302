#!/usr/bin/env bash
# Kills zelvanor-collect by its process id at random moments of paced
# downloads from zvterm-sim, against the private Firebird server, and checks
# that nothing the terminal handed out is doubled or missing:
#
#   tests/crash_sweep.sh [KILLS]      (default 50)
#
# Each round starts a simulated terminal with a few dozen records, runs the
# collector and kills it (SIGKILL) during the download, the day-file save
# or the transfer, in turn; then it runs the collector once more to the end.
# Three more kinds of round kill a download too, and then:
#   contend  a second collector on the same port, started before the kill,
#            must fail at once without touching anything;
#   port     the run to the end goes on COM3 (the same terminal), which
#            must take over the journal COM2 left;
#   garbage  bytes that are no record line are written into the journal,
#            which must go to the set-aside file and never into a day file.
# At the end it prints the counts and fails when a line is doubled, a
# passage is missing from zv_log, more records were lost than one in
# flight per kill, or a day file holds a line that is no record line or
# end marker.
#
# Needs the variables of scripts/fbserver.sh (source DIR/env); ZV_BIN_DIR
# names the built programs (default build/bin). scripts/test.sh runs it
# through ctest with a small count.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kills=${1:-50}
bin=${ZV_BIN_DIR:-$root/build/bin}
: "${ZV_FB_HOST:?source the env file of scripts/fbserver.sh first}"
: "${ZV_FB_PASSWORD:?}" "${ZV_FB_DBDIR:?}"

# A round's collector run and the simulator's start are bounded; a run that
# hangs fails the sweep instead of holding it up.
run_bound=60
start_bound=10

work=$(mktemp -d "${ZV_TEST_TMP:-/tmp}/crash-sweep.XXXXXX")
sim_pid=
collector_pid=
cleanup() {
  [[ -n "$collector_pid" ]] && kill -9 "$collector_pid" 2>/dev/null || true
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/logs"

export ISC_USER=SYSDBA ISC_PASSWORD=$ZV_FB_PASSWORD
database="$ZV_FB_HOST:$ZV_FB_DBDIR/crash-sweep-$$.fdb"
"$root/scripts/create-db.sh" "$database" >/dev/null

# The stored password is scrambled as the login expects it: character i of
# eight (padded with x) moved up by the length plus i mod 3, then the
# length's own character.
scramble() {
  local plain=$1 n=${#1} out='' i code
  (( n <= 8 )) || { echo "crash-sweep: password longer than eight characters" >&2; exit 2; }
  for i in 1 2 3 4 5 6 7 8; do
    if (( i <= n )); then code=$(printf '%d' "'${plain:i-1:1}"); else code=120; fi
    code=$(( (code + n + i % 3) % 256 ))
    (( code > 31 && code < 127 && code != 34 && code != 92 )) \
      || { echo "crash-sweep: the password does not scramble into plain text" >&2; exit 2; }
    out+=$(printf "\\$(printf '%03o' "$code")")
  done
  printf '%s' "$out"
  printf "\\$(printf '%03o' $(( (48 + n - 51 + 256) % 256 )))"
}

cat >"$work/user.reg" <<EOF
REGEDIT4

[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Glavni]
"COMPort"="2"
"LogFolder"="$work/logs"
"database_name"="$database"

[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Ports]
"COM2"="$work/tty"
"COM3"="$work/tty"
EOF
{
  printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\TRELO Computers]\n'
  printf '"server_name"="local"\n"sys_pass"="%s"\n' "$(scramble "$ZV_FB_PASSWORD")"
} >"$work/machine.reg"
export ZELVANOR_USER_REGISTRY=$work/user.reg ZELVANOR_MACHINE_REGISTRY=$work/machine.reg

start_sim() {
  local records=$1 seed=$2
  coproc SIM { exec "$bin/zvterm-sim" --link "$work/tty" --records "$records" --seed "$seed" \
                    --baud 19200 --served "$work/served.txt" 2>>"$work/sim.err"; }
  sim_pid=$SIM_PID
  local ready=
  read -r -t "$start_bound" -u "${SIM[0]}" ready || true
  [[ "$ready" == ready ]] || { echo "crash-sweep: zvterm-sim did not start" >&2; cat "$work/sim.err" >&2; exit 1; }
}

stop_sim() {
  kill "$sim_pid"
  wait "$sim_pid" || { echo "crash-sweep: zvterm-sim reported a bad request" >&2; cat "$work/sim.err" >&2; exit 1; }
  sim_pid=
}

# Runs the collector and kills it at the round's moment. Prints "killed"
# or "missed" (the run ended first).
run_and_kill() {
  local phase=$1 delay=$2 fifo=$work/out.fifo line
  rm -f "$fifo"; mkfifo "$fifo"
  "$bin/zelvanor-collect" >"$fifo" 2>>"$work/collect.err" &
  collector_pid=$!
  exec 3<"$fifo"
  local outcome=missed
  while read -r -t "$run_bound" -u 3 line; do
    echo "$line" >>"$work/collect.out"
    case "$phase:$line" in
      contend:*"Veza uspesno uspostavljena!"*)
        second_collector
        sleep "$delay"
        kill -9 "$collector_pid" 2>/dev/null && outcome=killed
        break ;;
      download:*"Veza uspesno uspostavljena!"*|port:*"Veza uspesno uspostavljena!"*|garbage:*"Veza uspesno uspostavljena!"*|save:*"Veza uspesno prekinuta!"*|transfer:*"Log zapamcen u fajl"*)
        sleep "$delay"
        kill -9 "$collector_pid" 2>/dev/null && outcome=killed
        break ;;
    esac
  done
  exec 3<&-
  wait "$collector_pid" 2>/dev/null || true
  collector_pid=
  echo "$outcome"
}

# A collector on the port of the one running: it fails with the line that
# names the port and the first one's pid, and writes nothing.
second_collector() {
  local status=0 said
  said=$(timeout "$run_bound" "$bin/zelvanor-collect" 2>&1) || status=$?
  if (( status == 0 )) || [[ "$said" != *"COM2 vec koristi drugi proces (pid $collector_pid)"* ]]; then
    echo "crash-sweep: a second collector on COM2 did not fail as it should (status $status): $said" >&2
    touch "$work/contend.failed"
  fi
}

set_port() { sed -i "s/^\"COMPort\"=.*/\"COMPort\"=\"$1\"/" "$work/user.reg"; }

finish_run() {
  if ! timeout "$run_bound" "$bin/zelvanor-collect" >>"$work/collect.out" 2>>"$work/collect.err"; then
    echo "crash-sweep: the run after a kill failed" >&2
    tail -n 20 "$work/collect.out" "$work/collect.err" "$work/sim.err" >&2
    exit 1
  fi
}

phases=(download save transfer contend port garbage)
killed=0 missed=0 contended=0 garbage_rounds=0
declare -A by_phase=([download]=0 [save]=0 [transfer]=0 [contend]=0 [port]=0 [garbage]=0)

for (( round = 1; round <= kills; round++ )); do
  records=$(( 20 + RANDOM % 41 ))
  phase=${phases[round % ${#phases[@]}]}
  case $phase in
    # Anywhere in a download of 0.4 to 1.2 seconds at 53 records/s.
    download|contend|port|garbage) delay=$(printf '0.%03d' $(( RANDOM % (records * 19) ))) ;;
    *) delay=$(printf '0.%03d' $(( RANDOM % 3 ))) ;;
  esac
  [[ $phase == contend ]] && records=$(( records * 3 ))
  start_sim "$records" "$round"
  # Counted in this shell: run_and_kill runs in a subshell of its own.
  [[ $phase == contend ]] && contended=$(( contended + 1 ))
  outcome=$(run_and_kill "$phase" "$delay")
  [[ ! -e "$work/contend.failed" ]] || exit 1
  if [[ $outcome == killed ]]; then
    killed=$(( killed + 1 )); by_phase[$phase]=$(( by_phase[$phase] + 1 ))
  else
    missed=$(( missed + 1 ))
  fi
  case $phase in
    port) set_port 3 ;;
    garbage)
      printf 'R\x01\x02 no record %d \xff\n' "$round" >>"$work/logs/zelvanor-COM2.journal"
      garbage_rounds=$(( garbage_rounds + 1 )) ;;
  esac
  finish_run
  set_port 2
  stop_sim
done

# Counts. A record line begins with its date and time; the end markers and
# anything a crash cut short are no record lines.
record_lines() { tr -d '\r' <"$1" | grep -aE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9:]{8} - UserID: ' || true; }
handed_out=$(wc -l <"$work/served.txt")
# The day files, without the set-aside file that lies beside them.
for f in "$work"/logs/*.txt; do
  [[ $f == *.preskoceno.txt ]] || cat "$f"
done >"$work/day-files.txt"
record_lines "$work/day-files.txt" >"$work/saved.txt"
in_day_files=$(wc -l <"$work/saved.txt")
# The first file is told by its name: an empty one has no lines to count.
read -r doubled lost < <(awk '
  FILENAME == ARGV[1] { served[$0]++; next }
  { saved[$0]++ }
  END {
    for (l in saved) if (saved[l] > served[l]) doubled += saved[l] - served[l]
    for (l in served) if (served[l] > saved[l]) lost += served[l] - saved[l]
    print doubled + 0, lost + 0
  }' "$work/served.txt" "$work/saved.txt")

isql-fb -q "$database" >"$work/rows.txt" <<'EOF'
set heading off;
select 'A|' || zapid || '|' || datum_in || '|' || substring(vreme_in from 1 for 8) || '|' || fkey
  from zv_log where datum_in is not null;
select 'D|' || zapid || '|' || datum_out || '|' || substring(vreme_out from 1 for 8)
  from zv_log where datum_out is not null;
EOF
missing=$(awk '
  FILENAME == ARGV[1] { gsub(/[ \t]+$/, ""); gsub(/^[ \t]+/, ""); if ($0 != "") stored[$0] = 1; next }
  /Normal - OK/ {
    date = substr($0, 7, 4) "-" substr($0, 4, 2) "-" substr($0, 1, 2)
    time = substr($0, 12, 8)
    user = $0; sub(/.*UserID: /, "", user); sub(/ .*/, "", user)
    key = 0
    if (match($0, /\[F[0-9]\]/)) key = substr($0, RSTART + 2, 1)
    k = key == 3 ? "D|" user "|" date "|" time : "A|" user "|" date "|" time "|" key
    if (!(k in stored)) { missing++; print "missing from zv_log: " $0 > "/dev/stderr" }
  }
  END { print missing + 0 }' "$work/rows.txt" "$work/saved.txt")

# Only record lines and end markers belong in a day file.
strays=$(tr -d '\r' <"$work/day-files.txt" \
  | grep -avcE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9:]{8} - UserID: [0-9]+|: Nema vise podataka\.\.\.$' || true)
tr -d '\r' <"$work/day-files.txt" \
  | grep -avE '^[0-9]{2}\.[0-9]{2}\.[0-9]{4} [0-9:]{8} - UserID: [0-9]+|: Nema vise podataka\.\.\.$' \
  | sed 's/^/no record line in a day file: /' >&2 || true
set_aside=$(cat "$work"/logs/*.preskoceno.txt 2>/dev/null | grep -ac 'no record' || true)

echo "kills: $killed (download ${by_phase[download]}, save ${by_phase[save]}, transfer ${by_phase[transfer]}, beside a second collector ${by_phase[contend]}, then on another port ${by_phase[port]}, then garbage in the journal ${by_phase[garbage]}), runs that ended before their kill: $missed"
echo "second collectors refused: $contended"
echo "records handed out by the simulator: $handed_out"
echo "record lines in the day files: $in_day_files"
echo "doubled lines: $doubled"
echo "records lost: $lost"
echo "passages missing from zv_log: $missing"
echo "day-file lines that are no record line or end marker: $strays"
echo "garbage entries written into the journal: $garbage_rounds, in the set-aside file: $set_aside"

if (( doubled > 0 || missing > 0 || lost > killed || strays > 0 || set_aside != garbage_rounds )); then
  echo "crash-sweep: FAILED" >&2
  exit 1
fi
echo "crash-sweep: passed"
