#!/usr/bin/env bash
# Creates a new attendance database from src/db/schema.sql with isql-fb.
#
#   scripts/create-db.sh PATH
#
# PATH is a plain file path (the embedded engine opens it, no server needed)
# or host:path / host/port:path (the server creates the file; the SYSDBA
# password comes from ISC_PASSWORD). An existing database is never replaced.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# In the source tree the schema lives in src/db; installed, beside this script.
schema="$here/../src/db/schema.sql"
[[ -f "$schema" ]] || schema="$here/schema.sql"

[[ $# -eq 1 && -n "$1" ]] || { echo "usage: $0 PATH | host[/port]:PATH" >&2; exit 2; }
target=$1

# A host has at least two characters, so "c:\data\x.fdb" stays a file path.
if [[ "$target" =~ ^[^:/\\]{2,}(/[^:/\\]+)?: ]]; then
  embedded=
  [[ -n "${ISC_PASSWORD:-}" ]] || { echo "create-db: set ISC_PASSWORD to the server's SYSDBA password" >&2; exit 2; }
else
  embedded=1
  if [[ -e "$target" ]]; then
    echo "create-db: $target already exists; it is left as it is" >&2
    exit 1
  fi
  # The embedded engine keeps its locks in /tmp/firebird, open only to the
  # group firebird; a fresh file needs no lock shared with anyone else.
  if [[ -z "${FIREBIRD_LOCK:-}" && ! -w /tmp/firebird ]]; then
    FIREBIRD_LOCK=$(mktemp -d /tmp/create-db-lock.XXXXXX)
    export FIREBIRD_LOCK
    trap 'rm -rf "$FIREBIRD_LOCK"' EXIT
  fi
fi

quoted=${target//\'/\'\'}
# Through the server the file must not exist either: Firebird refuses to
# create a database over an existing file.
if ! { echo "create database '$quoted' user 'SYSDBA' page_size 8192 default character set WIN1250;"
       cat "$schema"; } | ISC_USER=SYSDBA isql-fb -q -bail -sqldialect 3; then
  echo "create-db: creating $target failed" >&2
  # Only a file this run created can be half-built; remove it.
  [[ -n "$embedded" && -e "$target" ]] && rm -f "$target"
  exit 1
fi
