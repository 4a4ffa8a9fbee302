#!/usr/bin/env bash
# A private Firebird server for tests and benchmarks: its own configuration,
# security database, lock folder and SYSDBA password, listening on loopback
# only. It leaves any system-wide server and its password alone.
#
#   scripts/fbserver.sh start DIR     starts it and writes DIR/env (source it)
#   scripts/fbserver.sh stop DIR      stops it by its process id
#   scripts/fbserver.sh restart DIR   stops it and starts it again with the
#                                     same port, password and databases
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac

cmd=${1:-}; dir=${2:-}
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 start|stop|restart DIR" >&2; exit 2; }
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
[[ -d "$lib" ]] || lib=$(dirname "$(dpkg -L firebird3.0-server-core 2>/dev/null | grep '/firebird.msg$' | head -n1)")

stop() {
  [[ -f "$dir/pid" ]] || return 0
  local pid; pid=$(cat "$dir/pid")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/pid"
}

# A server's port stays claimed for the life of its folder, restarts
# included: a server started meanwhile for another test must not take the
# port of one that is down for a moment. A claim whose folder is gone is
# free again.
claims="${TMPDIR:-/tmp}/zelvanor-fbserver-ports"

claim_port() {
  local port owner
  mkdir -p "$claims"
  for port in $(seq 30500 30599); do
    if [[ -d "$claims/$port" ]]; then
      owner=$(cat "$claims/$port/dir" 2>/dev/null || true)
      if [[ -z "$owner" || ( "$owner" != "$dir" && -d "$owner" ) ]]; then continue; fi
      rm -rf "$claims/$port"
    fi
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    mkdir "$claims/$port" 2>/dev/null || continue
    echo "$dir" >"$claims/$port/dir"
    echo "$port"; return
  done
  echo "fbserver: no free port" >&2; exit 1
}

release_port() {
  [[ -f "$dir/env" ]] || return 0
  local port
  port=$(sed -n "s/^export ZV_FB_PORT='\(.*\)'$/\1/p" "$dir/env")
  if [[ -n "$port" && "$(cat "$claims/$port/dir" 2>/dev/null)" == "$dir" ]]; then
    rm -rf "${claims:?}/$port"
  fi
}

# Runs the server on the configuration in $dir/root and waits until it listens.
launch() {
  local port=$1
  /usr/sbin/firebird >>"$dir/server.log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    kill -0 "$(cat "$dir/pid")" 2>/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    sleep 0.1
  done
  echo "fbserver: listening on 127.0.0.1:$port (pid $(cat "$dir/pid"))"
}

case "$cmd" in
stop) dir=$(cd "$dir" 2>/dev/null && pwd || echo "$dir"); stop; release_port; exit 0 ;;
restart)
  [[ -f "$dir/env" ]] || { echo "fbserver: no server was started in $dir" >&2; exit 1; }
  stop
  # shellcheck disable=SC1091
  source "$dir/env"
  export FIREBIRD FIREBIRD_LOCK
  launch "$ZV_FB_PORT"
  exit 0 ;;
start) ;;
*) echo "usage: $0 start|stop|restart DIR" >&2; exit 2 ;;
esac

dir=$(mkdir -p "$dir" && cd "$dir" && pwd)
stop
release_port
rm -rf "$dir/root" "$dir/lock"
mkdir -p "$dir/root" "$dir/lock" "$dir/db"
for f in firebird.msg lib plugins plugins.conf UDF fbtrace.conf; do
  [[ -e "$lib/$f" ]] && ln -s "$lib/$f" "$dir/root/$f"
done
# The engine does not load a character-set module through a symlink
# ("CHARACTER SET WIN1250 is not installed"), so intl is a real copy.
cp -rL "$lib/intl" "$dir/root/intl"
cp /var/lib/firebird/3.0/system/security3.fdb "$dir/security3.fdb" 2>/dev/null \
  || cp "$lib/security3.fdb" "$dir/security3.fdb"
chmod u+w "$dir/security3.fdb"
port=$(claim_port)
cat > "$dir/root/firebird.conf" <<CONF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $dir/security3.fdb
UdfAccess = None
CONF
echo "security.db = $dir/security3.fdb" > "$dir/root/databases.conf"

# DecodeSysPass yields at most eight characters, so the password has eight.
password=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
export FIREBIRD="$dir/root" FIREBIRD_LOCK="$dir/lock"
echo "create or alter user SYSDBA password '$password'; commit;" \
  | isql-fb -q -user SYSDBA "$dir/security3.fdb" >/dev/null

: >"$dir/server.log"
launch "$port"

cat > "$dir/env" <<ENV
export FIREBIRD='$dir/root'
export FIREBIRD_LOCK='$dir/lock'
export ZV_FB_HOST='localhost/$port'
export ZV_FB_PORT='$port'
export ZV_FB_PASSWORD='$password'
export ZV_FB_DBDIR='$dir/db'
ENV
