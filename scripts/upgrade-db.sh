#!/usr/bin/env bash
# Adds to an existing attendance database what the collector's transfer
# relies on to stay fast on years of history: the indexes of zv_log that its
# lookups use; and the right of every user to read `event`, so that other
# workstations see the answers to their fetch requests. Data, tables and every other object are left as they are, and
# running it again changes nothing.
#
#   scripts/upgrade-db.sh PATH
#
# PATH as for create-db.sh: a plain file path for the embedded engine (no
# server may hold the file), or host:path / host/port:path through a server
# with the SYSDBA password in ISC_PASSWORD.
set -euo pipefail
# shellcheck source=db-target.sh
source "$(dirname "${BASH_SOURCE[0]}")/db-target.sh"
db_target upgrade-db "$@"

if [[ -n "$embedded" && ! -e "$target" ]]; then
  echo "upgrade-db: $target does not exist" >&2
  exit 1
fi
if ! ISC_USER=SYSDBA isql-fb -q -bail -sqldialect 3 "$target" \
     < <(cat "$sql_dir/indexes.sql" "$sql_dir/grants.sql"); then
  echo "upgrade-db: upgrading $target failed" >&2
  exit 1
fi
echo "upgrade-db: $target has the indexes the collector needs"
