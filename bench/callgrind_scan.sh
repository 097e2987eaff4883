#!/usr/bin/env bash
# User-space instructions per scanned user record, counted by callgrind.
#
# usage: callgrind_scan.sh [--small N] [--large N] [--keep] BDAY_BINARY MAKE_HOST_BINARY
#
# Makes two hosts that differ only in the number of user records (default
# 100,000 and 1,000,000) with 64-byte templates, runs bday once in each to
# create the screens (so that the counted run opens them as every later run
# does), then once more under valgrind --tool=callgrind, and prints both
# totals and (Ir(large) - Ir(small)) / (large - small): what one more record
# costs, with the fixed cost of the run cancelled out.
#
#   --keep   keep the work directory (hosts and callgrind.out files, for
#            callgrind_annotate)
#
# The work directory is made under $TMPDIR (default /tmp).

set -u

small=100000
large=1000000
keep=0

usage() {
  sed -n '4p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --small) [ $# -ge 2 ] || usage; small="$2"; shift 2 ;;
    --large) [ $# -ge 2 ] || usage; large="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    -*) echo "callgrind_scan.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
for n in "$small" "$large"; do
  case "$n" in ''|*[!0-9]*) echo "callgrind_scan.sh: bad record count '$n'" >&2; exit 2 ;; esac
done
[ "$large" -gt "$small" ] || { echo "callgrind_scan.sh: --large must exceed --small" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "callgrind_scan.sh: valgrind not found" >&2; exit 2; }

bday=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
make_host=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")

work=$(mktemp -d "${TMPDIR:-/tmp}/bday-callgrind.XXXXXX") || exit 1
if [ "$keep" -eq 1 ]; then
  echo "callgrind_scan.sh: work directory $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi

today=$(date +%m-%d)
declare -A ir=()
for n in "$small" "$large"; do
  host="$work/host-$n"
  "$make_host" --template-bytes 64 "$host" "$n" "$today" >/dev/null || exit 1
  (cd "$host" && "$bday" </dev/null) || exit 1
  (cd "$host" && valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out.$n" \
    "$bday" </dev/null 2>"$work/valgrind-$n.log") || { cat "$work/valgrind-$n.log" >&2; exit 1; }
  ir[$n]=$(awk '/^summary:/ { print $2 }' "$work/callgrind.out.$n")
  [ -n "${ir[$n]}" ] || { echo "callgrind_scan.sh: no total in callgrind.out.$n" >&2; exit 1; }
  printf 'Ir at %9d records: %d\n' "$n" "${ir[$n]}"
done
if [ "$(date +%m-%d)" != "$today" ]; then
  echo "callgrind_scan.sh: the date changed during the run; counts are not comparable" >&2
  exit 1
fi
awk -v a="${ir[$small]}" -v b="${ir[$large]}" -v s="$small" -v l="$large" \
  'BEGIN { printf "Ir per record: (%d - %d) / %d = %.2f\n", b, a, l - s, (b - a) / (l - s) }'
