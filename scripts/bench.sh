#!/usr/bin/env bash
# Builds and runs the benchmarks: the download from zvterm-sim at 19200 baud
# and without pacing, over a pseudo-terminal and over TCP on loopback,
# and the log transfer into a private Firebird server on loopback, which is
# stopped again by its pid. They print figures; nothing here passes or fails
# on a time.
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target bench-download bench-transfer bench-intake zvterm-sim zelvanor-collect

work=$(mktemp -d /tmp/zelvanor-bench.XXXXXX)
cleanup() { scripts/fbserver.sh stop "$work/fb" || true; rm -rf "$work"; }
trap cleanup EXIT
scripts/fbserver.sh start "$work/fb"
# shellcheck disable=SC1091
source "$work/fb/env"
export ZV_SOURCE_DIR="$root" ZV_BIN_DIR="$root/build/bin"

build/bin/bench-download "$@"
build/bin/bench-transfer
build/bin/bench-intake
