#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each of them for a while, starting from
# the committed seeds in fuzz/corpus/. Fails on any finding; the input that
# found it is left in the build tree (crash-*, timeout-*, leak-*).
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [ctest -R pattern]
#   scripts/fuzz.sh 600            ten minutes per target, the longer run
#   scripts/fuzz.sh 60 cal_flow    one target
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-20}"
pattern="${2:-^fuzz\.}"
build="${VX_FUZZ_BUILD:-$root/build-fuzz}"
jobs="${VX_FUZZ_JOBS:-$(nproc)}"
bash "$root/scripts/setup.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DVX_FUZZ=ON -DVX_BUILD_BENCHMARKS=OFF \
  -DVX_FUZZ_SECONDS="$seconds" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target vx_fuzz_targets
log="$build/fuzz.log"
status=0
ctest --test-dir "$build" -L fuzz -R "$pattern" --output-on-failure -j"$jobs" -V >"$log" 2>&1 || status=$?
# One line per target: its name, the seconds it ran and the inputs it executed.
declare -A name secs runs
while IFS= read -r line; do
  if [[ $line =~ ^([0-9]+):\ Test\ command:\ [^\ ]*/(fuzz_[a-z_]+) ]]; then
    name[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^([0-9]+):\ stat::number_of_executed_units:\ ([0-9]+) ]]; then
    runs[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  elif [[ $line =~ ^([0-9]+):\ Done\ [0-9]+\ runs\ in\ ([0-9]+)\ second ]]; then
    secs[${BASH_REMATCH[1]}]=${BASH_REMATCH[2]}
  fi
done <"$log"
for n in "${!name[@]}"; do
  printf '%-22s %6s s %12s executions\n' "${name[$n]}" "${secs[$n]:-?}" "${runs[$n]:-?}"
done | sort
grep -E '^[0-9]+: (==[0-9]+==ERROR|SUMMARY:|broken invariant)' "$log" || true
tail -3 "$log"
exit $status
