#!/usr/bin/env bash
# The Windows part of CI: cross-build bday.exe and bdayctl.exe with mingw-w64,
# run the same test programs under Wine, compare bday.exe's screens on the
# sample host with the Linux build's, and make the release zip and try it.
#
# Wine gets a prefix of its own under a scratch directory, removed at the
# end. Its server is started first, persistent and with its output sent to a
# log: a server started by the first test would inherit ctest's output pipe
# and keep ctest waiting for it to close.
#
#   bash .ci/windows.sh            everything above
#   bash .ci/windows.sh --tests    the build and the tests only
set -euo pipefail
cd "$(dirname "$0")/.."

wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
scratch=$(mktemp -d /tmp/bday-wine-XXXXXX)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

stop_wine() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop_wine EXIT

start=$SECONDS
echo "== Windows: cross-build with mingw-w64"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"

echo "== Windows: a Wine prefix of its own"
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >"$scratch/wineserver.log" 2>&1
timeout 300 "$wine" wineboot --init </dev/null >"$scratch/wineboot.log" 2>&1

echo "== Windows: the tests under Wine"
# tests/support/wine_run.sh starts a test program again only when Wine did not start
# it, and notes each such start here; a test that ran and failed fails.
export BDAY_WINE_RETRY_LOG=$scratch/wine-retries.log
: >"$BDAY_WINE_RETRY_LOG"
tests_status=0
timeout 1200 ctest --preset windows || tests_status=$?
if [[ -s "$BDAY_WINE_RETRY_LOG" ]]; then
  echo "== Windows: test programs Wine did not start at once, and what became of them:"
  cat "$BDAY_WINE_RETRY_LOG"
else
  echo "== Windows: Wine started every test program at the first try"
fi
((tests_status == 0)) || exit "$tests_status"

if [[ "${1:-}" != --tests ]]; then
  echo "== Windows: bday.exe's screens on the sample host against the Linux build's"
  bash .ci/compare_sample.sh "$wine"

  echo "== Windows: the release zip, unpacked and tried as README.txt says"
  cmake --build --preset windows --target package
  # The version the build took from debian/changelog.
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-windows/CMakeCache.txt)
  bash .ci/zip_test.sh "build-windows/bday-$version-windows-x86_64.zip" "$wine"
fi
echo "== Windows: done in $((SECONDS - start)) s"
