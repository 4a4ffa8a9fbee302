#!/usr/bin/env bash
# Creates a new attendance database from schema.sql and indexes.sql with
# isql-fb.
#
#   scripts/create-db.sh PATH
#
# PATH is a plain file path (the embedded engine opens it, no server needed)
# or host:path / host/port:path (the server creates the file; the SYSDBA
# password comes from ISC_PASSWORD). An existing database is never replaced.
set -euo pipefail
# shellcheck source=db-target.sh
source "$(dirname "${BASH_SOURCE[0]}")/db-target.sh"
db_target create-db "$@"

if [[ -n "$embedded" && -e "$target" ]]; then
  echo "create-db: $target already exists; it is left as it is" >&2
  exit 1
fi

quoted=${target//\'/\'\'}
# Through the server the file must not exist either: Firebird refuses to
# create a database over an existing file.
if ! { echo "create database '$quoted' user 'SYSDBA' page_size 8192 default character set WIN1250;"
       cat "$sql_dir/schema.sql" "$sql_dir/indexes.sql" "$sql_dir/grants.sql"; } | ISC_USER=SYSDBA isql-fb -q -bail -sqldialect 3; then
  echo "create-db: creating $target failed" >&2
  # Only a file this run created can be half-built; remove it.
  [[ -n "$embedded" && -e "$target" ]] && rm -f "$target"
  exit 1
fi
