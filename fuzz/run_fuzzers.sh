#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for a bounded
# time on a scratch copy of its seed corpus (fuzz/corpus/<target>/), so the
# committed corpus is never changed. Exits non-zero on any finding: a crash,
# a sanitizer report, a failed check, a leak, a timeout or running out of
# memory. Inputs that failed are kept under BUILD_DIR/fuzz-findings/<target>/.
#
#   fuzz/run_fuzzers.sh [BUILD_DIR] [SECONDS] [WORKERS]
#
# BUILD_DIR defaults to build-libfuzzer in the source tree, SECONDS (per
# target) to 60, WORKERS (parallel fuzzing processes per target) to 1.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build-libfuzzer}
seconds=${2:-60}
workers=${3:-1}
targets=(line_reader records run csv cp437 bday_dat)

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBDAY_FUZZ=ON -DBDAY_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}" >/dev/null

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=$build/fuzz-findings
rm -rf "$findings"

status=0
for target in "${targets[@]}"; do
  work=$scratch/$target
  mkdir -p "$work/corpus" "$work/artifacts"
  cp "$here/corpus/$target/"* "$work/corpus/"
  args=(-max_total_time="$seconds" -timeout=10 -max_len=4096 -print_final_stats=1
        -artifact_prefix="$work/artifacts/")
  [[ -f $here/$target.dict ]] && args+=(-dict="$here/$target.dict")
  (( workers > 1 )) && args+=(-fork="$workers")

  result=passed
  if ! (cd "$work" && "$build/fuzz/fuzz_$target" "${args[@]}" corpus >log 2>&1); then
    result=FAILED
  fi
  if compgen -G "$work/artifacts/*" >/dev/null; then result=FAILED; fi

  runs=$(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$' |
         tail -1 || true)
  [[ -z $runs ]] && runs=$(grep -o '^#[0-9]*' "$work/log" | tail -1 | tr -d '#' || true)
  echo "fuzz_$target: $result, ${runs:-?} executions in ${seconds}s"
  if [[ $result == FAILED ]]; then
    status=1
    mkdir -p "$findings/$target"
    cp "$work/log" "$findings/$target/log"
    cp "$work/artifacts/"* "$findings/$target/" 2>/dev/null || true
    for input in "$work/artifacts/"*; do
      [[ -f $input ]] || continue
      echo "  $build/fuzz/fuzz_$target $findings/$target/$(basename "$input")"
      "$build/fuzz/fuzz_$target" "$input" 2>&1 |
        grep -E 'check failed|ERROR: |SUMMARY|runtime error' | head -5 | sed 's/^/    /' || true
    done
    echo "  log: $findings/$target/log"
  fi
done
exit $status
