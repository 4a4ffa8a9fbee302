#!/usr/bin/env bash
# The systemd units as `cmake --install --prefix` leaves them: they name the
# programs under that prefix, systemd-analyze verify accepts them, and each
# service's exposure (systemd-analyze security) is at most 3.0.
#
#   tests/units_check.sh BUILD_DIR
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
[[ $# -eq 1 && -d "$1" ]] || { echo "usage: $0 BUILD_DIR" >&2; exit 2; }
build=$1

prefix=$(mktemp -d /tmp/zelvanor-units.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
units=$prefix/lib/systemd/system
failed=0
for unit in zelvanor-listen@.service zelvanor-collect.service; do
  exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$units/$unit")
  if [[ "$exec_start" != "$prefix/bin/zelvanor-collect" ]]; then
    echo "units: $unit runs $exec_start, not $prefix/bin/zelvanor-collect" >&2
    failed=1
  fi
  score=$(systemd-analyze security --offline=true "$units/$unit" 2>&1 \
            | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\).*/\1/p')
  echo "units: $unit exposure ${score:-unknown}"
  awk -v s="${score:-99}" 'BEGIN { exit !(s <= 3.0) }' || { echo "units: $unit is above 3.0" >&2; failed=1; }
done
if ! systemd-analyze verify --man=no "$units/zelvanor-listen@.service" \
       "$units/zelvanor-collect.service" "$units/zelvanor-collect.timer"; then
  echo "units: systemd-analyze verify failed" >&2
  failed=1
fi
exit "$failed"
