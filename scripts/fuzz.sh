#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a while.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [ctest -R pattern]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
pattern="${2:-^fuzz\.}"
build="$root/build-fuzz"
bash "$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVX_FUZZ=ON -DVX_BUILD_BENCHMARKS=OFF \
  -DVX_FUZZ_SECONDS="$seconds" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
log="$build/fuzz.log"
status=0
ctest --test-dir "$build" -L fuzz -R "$pattern" --output-on-failure -j"$(nproc)" -V >"$log" 2>&1 || status=$?
# One line per target: its name and how many inputs it ran.
grep -E 'stat::number_of_executed_units|Test command:' "$log" | sed -E 's/.*Test command: [^ ]*\/(fuzz_[a-z_]+).*/\1/' || true
tail -3 "$log"
exit $status
