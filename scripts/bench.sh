#!/usr/bin/env bash
# Builds and runs the benchmarks: the download from zvterm-sim at 19200 baud,
# and the log transfer into a private Firebird server on loopback, which is
# stopped again by its pid. They print figures; nothing here passes or fails
# on a time.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target bench-download bench-transfer zvterm-sim

work=$(mktemp -d /tmp/zelvanor-bench.XXXXXX)
cleanup() { scripts/fbserver.sh stop "$work/fb" || true; rm -rf "$work"; }
trap cleanup EXIT
scripts/fbserver.sh start "$work/fb"
# shellcheck disable=SC1091
source "$work/fb/env"
export ZV_SOURCE_DIR="$root" ZV_BIN_DIR="$root/build/bin"

build/bin/bench-download "$@"
build/bin/bench-transfer
