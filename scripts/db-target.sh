# Sourced by create-db.sh and upgrade-db.sh: finds the SQL files and sorts
# out how isql-fb reaches the database PATH ($1 of the caller).
#
# PATH is a plain file path (the embedded engine opens it, no server needed)
# or host:path / host/port:path (through the server; the SYSDBA password
# comes from ISC_PASSWORD). Sets `target`, `embedded` (1 or empty) and
# `sql_dir`, and exports FIREBIRD_LOCK when the embedded engine needs one.

db_target_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# In the source tree the SQL files live in src/db; installed, beside the scripts.
sql_dir="$db_target_here/../src/db"
[[ -f "$sql_dir/schema.sql" ]] || sql_dir="$db_target_here"

# The caller's own header comment, from its second line to the set -e,
# is its help.
db_target_help() {
  sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$1"
  echo "Exit status: 0 success, 1 the database step failed, 2 bad usage."
}

db_target() {
  local script=$1; shift
  if [[ "${1:-}" == -h || "${1:-}" == --help ]]; then
    db_target_help "$0"
    exit 0
  fi
  [[ $# -eq 1 && -n "$1" && "$1" != -* ]] || { echo "usage: $script PATH | host[/port]:PATH (see --help)" >&2; exit 2; }
  target=$1
  # A host has at least two characters, so "c:\data\x.fdb" stays a file path.
  if [[ "$target" =~ ^[^:/\\]{2,}(/[^:/\\]+)?: ]]; then
    embedded=
    [[ -n "${ISC_PASSWORD:-}" ]] || { echo "$script: set ISC_PASSWORD to the server's SYSDBA password" >&2; exit 2; }
  else
    embedded=1
    # The embedded engine keeps its locks in /tmp/firebird, open only to the
    # group firebird; a file no server holds needs no lock shared with it.
    if [[ -z "${FIREBIRD_LOCK:-}" && ! -w /tmp/firebird ]]; then
      FIREBIRD_LOCK=$(mktemp -d /tmp/zelvanor-db-lock.XXXXXX)
      export FIREBIRD_LOCK
      trap 'rm -rf "$FIREBIRD_LOCK"' EXIT
    fi
  fi
}
