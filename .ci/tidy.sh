#!/usr/bin/env bash
# clang-tidy over a build's compile_commands.json, any warning an error
# (.clang-tidy says which checks and why). Prints only the warnings when
# there are any, and exits 1.
#
#   bash .ci/tidy.sh            every source of the default build (build/)
#   bash .ci/tidy.sh --windows  the Windows sources (*_windows.cc) of the
#                               mingw-w64 build (build-windows/), read as
#                               for that target with mingw-w64's C++ library
#   bash .ci/tidy.sh --fuzz     the fuzz targets (fuzz/*.cc) of the libFuzzer
#                               build (build-libfuzzer/, fuzz/run_fuzzers.sh)
#
# It is stopped after BDAY_TIDY_SECONDS (1800 unless set) of wall time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
args=()
if [[ ${1-} == --windows ]]; then
  build=build-windows
  # clang finds mingw-w64's C headers by the target, not the C++ library of
  # its posix-threads compiler: that one is named where the compiler has it.
  cxx=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
  args=(-extra-arg-before=--target=x86_64-w64-mingw32 -extra-arg=-Wno-unknown-warning-option
        "-extra-arg=-isystem$cxx" "-extra-arg=-isystem$cxx/x86_64-w64-mingw32"
        "-extra-arg=-isystem$cxx/backward" '_windows\.cc$')
elif [[ ${1-} == --fuzz ]]; then
  build=build-libfuzzer
  args=('/fuzz/[^/]*\.cc$')
fi
log=$build/clang-tidy.log
start=$SECONDS
if ! timeout --kill-after=30 "${BDAY_TIDY_SECONDS:-1800}" run-clang-tidy -p "$build" -quiet "${args[@]}" >"$log" 2>&1; then
  sed -E 's/\x1b\[[0-9;]*m//g' "$log" | grep -E -A3 '(warning|error):' || tail -n 40 "$log"
  echo "clang-tidy: warnings in $build's sources (all of it in $log)" >&2
  exit 1
fi
echo "clang-tidy: $build's sources clean in $((SECONDS - start)) s"
