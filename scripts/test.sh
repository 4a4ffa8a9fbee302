#!/usr/bin/env bash
# Installs what is missing, builds and runs every test against a private
# Firebird server on loopback, which it stops again by its pid.
#
#   scripts/test.sh [CTEST ARGS]              build/, the normal build
#   scripts/test.sh --sanitize [CTEST ARGS]   build-sanitize/, every program and
#       test under AddressSanitizer and UndefinedBehaviorSanitizer; built with
#       clang when it is there, which also builds the fuzz targets and replays
#       their corpus as tests
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

build=build
# Both builds treat warnings as errors. The package script may have built
# in build/ with the system's absolute unit folder; the tests install the
# units under prefixes of their own.
configure=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_WERROR=ON -DZV_SYSTEMD_UNIT_DIR=lib/systemd/system)
# A compiler cache, where one is installed, shares objects between checkouts.
if command -v ccache >/dev/null; then
  configure+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [[ ${1:-} == --sanitize ]]; then
  shift
  build=build-sanitize
  configure+=(-DZV_SANITIZE=ON)
  # The compiler of a build folder is fixed by its first configure.
  if [[ ! -f $build/CMakeCache.txt ]] && command -v clang++ >/dev/null; then
    configure+=(-DCMAKE_CXX_COMPILER=clang++)
  fi
  # Leaks are reported, except those the Firebird client libraries keep
  # until the process ends; any other report fails the test that made it.
  export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
fi

seconds() { date +%s; }
elapsed() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }

scripts/setup.sh
started=$(seconds)
cmake -S . -B "$build" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
built=$(seconds)

work=$(mktemp -d /tmp/zelvanor-test.XXXXXX)
cleanup() { scripts/fbserver.sh stop "$work/fb" || true; rm -rf "$work"; }
trap cleanup EXIT
scripts/fbserver.sh start "$work/fb"
# shellcheck disable=SC1091
source "$work/fb/env"
export ZV_TEST_TMP="$work"

status=0
ctest --test-dir "$build" --output-on-failure -j2 "$@" || status=$?
echo "test: $build built in $(elapsed $((built - started))), tested in $(elapsed $(($(seconds) - built)))"
exit "$status"
