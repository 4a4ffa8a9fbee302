#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test against a
# private Firebird server on loopback, which it stops again by its pid.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"

work=$(mktemp -d /tmp/zelvanor-test.XXXXXX)
cleanup() { scripts/fbserver.sh stop "$work/fb" || true; rm -rf "$work"; }
trap cleanup EXIT
scripts/fbserver.sh start "$work/fb"
# shellcheck disable=SC1091
source "$work/fb/env"
export ZV_TEST_TMP="$work"

ctest --test-dir build --output-on-failure -j2 "$@"
