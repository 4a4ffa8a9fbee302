#!/usr/bin/env bash
# The first command on a new machine: installs what is missing, builds, and
# runs the collector against a simulated terminal and a demo database, all
# kept in demo/ (delete that folder to start over).
#
#   scripts/run.sh
#
# With a display it opens the zelvanor window: press "Zelvanor" and the
# records arrive in the pane, in demo/<day file>.txt and in the database.
# Without a display it runs zelvanor-collect once, prints its status log and
# then the rows of zv_log. The exit status is then zelvanor-collect's.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j2

demo="$root/demo"
bin="$root/build/bin"
database="$demo/zelvanor.fdb"
link="$demo/ttyZV"
# Seconds the simulator may take to make its line.
sim_ready_bound=10

mkdir -p "$demo/lock"
# The embedded engine's locks; /tmp/firebird is open only to the group firebird.
export FIREBIRD_LOCK="$demo/lock"
[[ -e "$database" ]] || "$root/scripts/create-db.sh" "$database"

# A value of a settings file, quoted as in a registry export.
reg_string() {
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}

# Settings of the demo, written afresh on every run: COM2 is the simulator's
# line and the database is the embedded demo file. The embedded engine
# checks no password, so the login's shipped default serves.
export ZELVANOR_USER_REGISTRY="$demo/user.reg"
export ZELVANOR_MACHINE_REGISTRY="$demo/machine.reg"
cat >"$ZELVANOR_USER_REGISTRY" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Glavni]
"COMPort"="2"
"database_name"=$(reg_string "$database")

[HKEY_CURRENT_USER\\Software\\TRELO Computers\\Zelvanor.4500\\Ports]
"COM2"=$(reg_string "$link")
REG
cat >"$ZELVANOR_MACHINE_REGISTRY" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SOFTWARE\\TRELO Computers]
"server_name"="local"
REG

"$bin/zvterm-sim" --records 36 --baud 19200 --link "$link" \
  >"$demo/zvterm-sim.out" 2>"$demo/zvterm-sim.log" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true' EXIT
for ((tenth = 0; tenth < sim_ready_bound * 10; tenth++)); do
  grep -qx ready "$demo/zvterm-sim.out" && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "run: zvterm-sim did not start:" >&2
    cat "$demo/zvterm-sim.log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -qx ready "$demo/zvterm-sim.out" || { echo "run: zvterm-sim did not get ready" >&2; exit 1; }

cd "$demo"
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: the simulated terminal holds 36 records; press \"Zelvanor\" to collect them."
  "$bin/zelvanor"
  exit
fi

status=0
"$bin/zelvanor-collect" || status=$?
echo
echo "Rows in zv_log:"
isql-fb -q -user SYSDBA "$database" <<'SQL'
select ID, zapid, fkey, datum_in, vreme_in, datum_out, vreme_out, sati, minuta
  from zv_log order by ID;
SQL
exit "$status"
