#!/usr/bin/env bash
# Benchmark bdayctl on a large user file.
#
# usage: run_bdayctl_bench.sh [--records N] [--rounds R] [--keep] BDAYCTL_BINARY
#
# Writes a CSV of N users (default 1,000,000; names "User 0000001" and so
# on, birthdays spread over a leap year, every 1000th row a duplicate of the
# row before, which import takes only with --duplicate), imports it with
# `bdayctl import --replace --duplicate` into a fresh user file, and then,
# per command, prints the median wall time of R rounds (default 11) and the
# median peak RSS:
#   cat FILE > /dev/null          the floor: reading the file and nothing else
#   bdayctl list > /dev/null      ratio to cat
#   bdayctl check > /dev/null     ratio to cat (duplicate detection included)
#   bdayctl export > /dev/null
#   bdayctl import --replace --duplicate  of the N-row CSV (3 rounds at most)
# and checks that export gives back the CSV and that the import made
# exactly N records.
#
# The work directory is made under $TMPDIR (default /tmp).
# Exit status: 0 when every run succeeded and every check held.

set -u
# now_us and median
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

records=1000000
rounds=11
keep=0

usage() {
  sed -n '3,4p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --records) [ $# -ge 2 ] || usage; records="$2"; shift 2 ;;
    --rounds) [ $# -ge 2 ] || usage; rounds="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage ;;
    -*) echo "run_bdayctl_bench.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || usage
case "$records$rounds" in *[!0-9]*) echo "run_bdayctl_bench.sh: bad number" >&2; exit 2 ;; esac
[ "$rounds" -ge 1 ] || { echo "run_bdayctl_bench.sh: --rounds must be at least 1" >&2; exit 2; }
bdayctl=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -x "$bdayctl" ] || { echo "run_bdayctl_bench.sh: not an executable: $1" >&2; exit 2; }
time_bin=/usr/bin/time
[ -x "$time_bin" ] || time_bin=""
[ -n "$time_bin" ] || echo "run_bdayctl_bench.sh: /usr/bin/time not found; no peak RSS" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/bdayctl-bench.XXXXXX") || exit 1
if [ "$keep" -eq 1 ]; then
  echo "run_bdayctl_bench.sh: work directory $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi
status=0
csv=$work/users.csv
usr=$work/bday.usr

# The CSV: a header, then one row per user, CR LF line ends as export writes them.
awk -v n="$records" 'BEGIN {
  split("31 29 31 30 31 30 31 31 30 31 30 31", days, " ")
  k = 0
  for (m = 1; m <= 12; m++) for (d = 1; d <= days[m]; d++) key[k++] = sprintf("%02d-%02d", m, d)
  printf "name,birthday\r\n"
  for (i = 1; i <= n; i++) {
    u = (i % 1000 == 0) ? i - 1 : i
    printf "User %07d,%s\r\n", u, key[(u * 7919) % 366]
  }
}' >"$csv"

# timed ROUNDS COMMAND...: the median wall time in ms; output to /dev/null.
timed() {
  local n=$1 t0 t1 samples="" r
  shift
  for ((r = 1; r <= n; r++)); do
    t0=$(now_us)
    "$@" >/dev/null 2>"$work/err" </dev/null
    local rc=$?
    t1=$(now_us)
    # check exits 1 when it finds something, which it does here.
    if [ $rc -gt 1 ]; then
      echo "run_bdayctl_bench.sh: '$*' exited with $rc: $(head -c 300 "$work/err")" >&2
      status=1
    fi
    samples="$samples $((t1 - t0))"
  done
  printf '%s\n' "$samples" | median 1000 %.1f
}

# rss COMMAND...: the median peak RSS in KiB over the rounds.
rss() {
  [ -n "$time_bin" ] || { echo n/a; return; }
  local samples="" r
  for ((r = 1; r <= rounds; r++)); do
    "$time_bin" -f %M -o "$work/rss" "$@" >/dev/null 2>&1 </dev/null
    samples="$samples $(tail -n 1 "$work/rss")"
  done
  printf '%s\n' "$samples" | median
}

import_rounds=$((rounds < 3 ? rounds : 3))
import_ms=$(timed "$import_rounds" "$bdayctl" --file "$usr" import --replace --duplicate "$csv")
size=$(wc -c <"$usr")
if [ "$size" -ne $((records * 36)) ]; then
  echo "run_bdayctl_bench.sh: the import made $size bytes, not $((records * 36))" >&2
  status=1
fi
if ! "$bdayctl" --file "$usr" export | cmp -s - "$csv"; then
  echo "run_bdayctl_bench.sh: export does not give back the imported CSV" >&2
  status=1
fi

echo "bdayctl: $bdayctl"
echo "records: $records ($size bytes), rounds: $rounds, times are medians"
echo
printf '%-36s %10s %8s %10s\n' command "ms" "x cat" "peak KiB"
printf '%-36s %10s %8s %10s\n' ------------------------------------ ---------- -------- ----------
cat_ms=$(timed "$rounds" cat "$usr")
printf '%-36s %10s %8s %10s\n' "cat FILE" "$cat_ms" 1.00 "$(rss cat "$usr")"
for command in list check export; do
  ms=$(timed "$rounds" "$bdayctl" --file "$usr" "$command")
  ratio=$(awk -v a="$ms" -v b="$cat_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
  printf '%-36s %10s %8s %10s\n' "bdayctl $command" "$ms" "$ratio" \
    "$(rss "$bdayctl" --file "$usr" "$command")"
done
printf '%-36s %10s %8s %10s\n' "bdayctl import --replace --duplicate" "$import_ms" "" \
  "$(rss "$bdayctl" --file "$work/rss.usr" import --replace --duplicate "$csv")"
exit $status
