#!/usr/bin/env bash
# bday.exe on the sample host, with its prefixes written the Windows way
# (GFILES\ and DATA\), must write byte for byte the screens that the Linux
# build writes on the same day with the sample's own gfiles/ and data/.
#
#   bash .ci/compare_sample.sh WINE   (Wine's prefix and server already up)
# Needs build/bday (the default preset) and build-windows/bday.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
wine=$1
linux_bday=$PWD/build/bday
windows_bday=$PWD/build-windows/bday.exe
work=$(mktemp -d /tmp/bday-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT

for attempt in 1 2; do
  rm -rf "$work/linux" "$work/windows"
  cp -r examples/host "$work/linux"
  cp -r examples/host "$work/windows"
  printf 'Lakeside Point BBS under Windows\r\nthe same host, Windows-style prefixes\r\nGFILES\\\r\nDATA\\\r\n' \
    >"$work/windows/bday.dat"
  day=$(date +%F)
  (cd "$work/linux" && "$linux_bday" </dev/null)
  (cd "$work/windows" && "$wine" "$windows_bday" </dev/null)
  [[ "$(date +%F)" == "$day" ]] && break  # else midnight passed between the runs
done

status=0
for screen in welcome welcomec welcomeg; do
  if cmp "$work/linux/gfiles/$screen" "$work/windows/gfiles/$screen"; then
    echo "same: gfiles/$screen ($(wc -c <"$work/linux/gfiles/$screen") bytes, $day)"
  else
    status=1
  fi
done
for dir in linux windows; do
  if [[ -e "$work/$dir/data/BDERROR" ]]; then
    echo "$dir run logged: $(cat "$work/$dir/data/BDERROR")"
    status=1
  fi
done
# The Windows run made no file of its own (no "GFILES\WELCOME" beside the directories).
if [[ "$(cd "$work/windows" && find . | sort)" != "$(cd "$work/linux" && find . | sort)" ]]; then
  echo "the two runs left different files"
  status=1
fi
exit $status
