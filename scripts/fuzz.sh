#!/usr/bin/env bash
# Runs every fuzz target of build-sanitize/ for a fixed time, starting from
# its seed corpus in tests/fuzz/corpus/. What the fuzzer adds stays in a
# temporary folder; an input that breaks a target is kept in
# build-sanitize/fuzz-findings/ and shown, to join the corpus as a
# regression case once the fault is mended.
#
#   scripts/fuzz.sh [SECONDS]   seconds per target (default 25)
# Build the targets first with scripts/test.sh --sanitize (needs clang).
set -euo pipefail
case "${1:-}" in -h | --help) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; echo "Exit status: 0 success, 1 failure, 2 bad usage."; exit 0 ;; esac
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-25}
bin=$root/build-sanitize/fuzz
findings=$root/build-sanitize/fuzz-findings

shopt -s nullglob
targets=("$bin"/fuzz_*)
if [[ ${#targets[@]} -eq 0 ]]; then
  echo "fuzz: no targets in $bin; scripts/test.sh --sanitize builds them when clang is installed" >&2
  exit 1
fi

export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d /tmp/zelvanor-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$findings"

status=0
for target in "${targets[@]}"; do
  name=$(basename "$target"); name=${name#fuzz_}
  mkdir -p "$work/$name"
  rm -f "$findings/$name"-*
  log=$work/$name.log
  if "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$findings/$name-" \
       "$work/$name" "$root/tests/fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $name: ${runs:-?} inputs in ${seconds}s, no finding"
  else
    status=1
    echo "fuzz: $name FAILED; the log's end:" >&2
    tail -n 40 "$log" >&2
    for input in "$findings/$name"-*; do
      echo "fuzz: input kept in $input:" >&2
      od -An -tx1 "$input" | head -n 16 >&2
    done
  fi
done
exit "$status"
