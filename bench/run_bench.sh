#!/usr/bin/env bash
# Benchmark bday against the floor program.
#
# usage: run_bench.sh [--sizes "1000 100000 1000000"] [--rounds N] [--keep] [--detail]
#                     BDAY_BINARY FLOOR_BINARY MAKE_HOST_BINARY
#
# For each size a host is made with make_host (birthday = today's MM-DD, so
# about 1 in 365 users matches).  Each program runs in its own copy of the
# host.  Per program and size:
#   - one run under strace -c -f      (total number of system calls)
#   - N runs under /usr/bin/time -f %M (median peak RSS in KiB), pinned to
#     one CPU with address-space randomisation off (taskset, setarch -R)
#     where those work: otherwise one run's figure wanders by up to ~170 KiB
#     from run to run, for the floor program too, whatever the host size
#   - N timed rounds, bday and floor alternating (median wall time)
# and the screens WELCOME, WELCOMEC, WELCOMEG of both must be byte-identical.
#
#   --keep     keep the work directory (hosts, screens, strace summaries)
#   --detail   also print the per-system-call counts side by side
#
# The work directory is made under $TMPDIR (default /tmp).
# Exit status: 0 when every run succeeded and all screens matched.

set -u
# now_us and median
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

sizes="1000 100000 1000000"
rounds=11
keep=0
detail=0

usage() {
  sed -n '3,4p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) [ $# -ge 2 ] || usage; sizes="$2"; shift 2 ;;
    --sizes=*) sizes="${1#--sizes=}"; shift ;;
    --rounds) [ $# -ge 2 ] || usage; rounds="$2"; shift 2 ;;
    --rounds=*) rounds="${1#--rounds=}"; shift ;;
    --keep) keep=1; shift ;;
    --detail) detail=1; shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    -*) echo "run_bench.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 3 ] || usage
case "$rounds" in ''|*[!0-9]*) echo "run_bench.sh: bad --rounds '$rounds'" >&2; exit 2 ;; esac
[ "$rounds" -ge 1 ] || { echo "run_bench.sh: --rounds must be at least 1" >&2; exit 2; }
for s in $sizes; do
  case "$s" in *[!0-9]*) echo "run_bench.sh: bad size '$s'" >&2; exit 2 ;; esac
done

abspath() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    */*) printf '%s/%s\n' "$(cd "$(dirname "$1")" && pwd)" "$(basename "$1")" ;;
    *) command -v "$1" ;;
  esac
}
bday=$(abspath "$1") floor=$(abspath "$2") make_host=$(abspath "$3")
for p in "$bday" "$floor" "$make_host"; do
  [ -x "$p" ] || { echo "run_bench.sh: not an executable: $p" >&2; exit 2; }
done

strace_bin=$(command -v strace || true)
[ -n "$strace_bin" ] || [ ! -x /usr/bin/strace ] || strace_bin=/usr/bin/strace
time_bin=/usr/bin/time
[ -x "$time_bin" ] || time_bin=""
[ -n "$strace_bin" ] || echo "run_bench.sh: strace not found; no system call counts" >&2
[ -n "$time_bin" ] || echo "run_bench.sh: /usr/bin/time not found; no peak RSS" >&2

# What steadies the peak RSS runs: the first CPU this script may run on, and
# no address-space randomisation.  Each part is left out where it fails.
rss_pin=()
if command -v taskset >/dev/null; then
  cpus=$(taskset -pc $$ 2>/dev/null | sed 's/.*: *//')
  cpu=${cpus%%[-,]*}
  case "$cpu" in
    '' | *[!0-9]*) ;;
    *) ! taskset -c "$cpu" true 2>/dev/null || rss_pin+=(taskset -c "$cpu") ;;
  esac
fi
if command -v setarch >/dev/null && setarch -R true 2>/dev/null; then
  rss_pin+=(setarch -R)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bday-bench.XXXXXX") || exit 1
work=$(cd "$work" && pwd)
if [ "$keep" -eq 1 ]; then
  echo "run_bench.sh: work directory $work" >&2
else
  trap 'rm -rf "$work"' EXIT
fi

today=$(date +%m-%d)
screens=(WELCOME WELCOMEC WELCOMEG)
status=0

# run PROGRAM DIR LOG [WRAPPER...]: runs PROGRAM in DIR with fresh screens.
run() {
  local prog=$1 dir=$2 log=$3
  shift 3
  (cd "$dir" && rm -f "${screens[@]}" && exec "$@" "$prog" </dev/null >"$log.out" 2>"$log.err")
  local rc=$?
  if [ $rc -ne 0 ]; then
    local hint="rerun with --keep to see $log.err"
    [ "$keep" -eq 0 ] || hint="see $log.err"
    echo "run_bench.sh: $(basename "$prog") exited with $rc in $dir ($hint)" >&2
    status=1
  fi
  return $rc
}

# timed PROGRAM DIR LOG: prints the wall time of one run in microseconds.
timed() {
  local t0 t1 rc
  t0=$(now_us)
  run "$1" "$2" "$3"
  rc=$?
  t1=$(now_us)
  echo $((t1 - t0))
  return $rc
}

median_ms() { median 1000 %.2f; }

syscalls_total() {
  awk '$NF == "total" { print $4 }' "$1"
}

row() {
  printf '%10s %10s %10s %8s %10s %10s %7s %9s %9s %8s\n' "$@"
}
header() {
  row records "bday ms" "floor ms" ratio "bday sys" "floor sys" diff \
    "bday KiB" "floor KiB" screens
  row ---------- ---------- ---------- -------- ---------- ---------- ------- \
    --------- --------- --------
}

echo "bday:  $bday"
echo "floor: $floor"
echo "date:  $today, rounds: $rounds"
echo "rss:   median of $rounds run(s)${rss_pin[0]+, under ${rss_pin[*]}}"
echo
header

first=1
for size in $sizes; do
  if [ "$detail" -eq 1 ] && [ "$first" -eq 0 ]; then
    echo
    header
  fi
  first=0
  host="$work/host-$size"
  "$make_host" "$host" "$size" "$today" >"$work/make_host-$size.log" 2>&1 || {
    cat "$work/make_host-$size.log" >&2
    echo "run_bench.sh: make_host failed for $size records" >&2
    exit 1
  }
  echo "[$size] $(cat "$work/make_host-$size.log")" >&2
  for prog in bday floor; do
    rm -rf "$work/$prog-$size"
    cp -R "$host" "$work/$prog-$size"
  done

  declare -A calls=() rss=() times=()
  for prog in bday floor; do
    bin=${!prog}
    dir="$work/$prog-$size"
    log="$work/$prog-$size"
    calls[$prog]=n/a
    rss[$prog]=n/a
    times[$prog]=""
    # These untimed runs also warm the page cache for the timed ones.
    if [ -n "$strace_bin" ]; then
      if run "$bin" "$dir" "$log.strace" "$strace_bin" -c -f -o "$log.strace.txt"; then
        calls[$prog]=$(syscalls_total "$log.strace.txt")
      fi
    fi
    if [ -n "$time_bin" ]; then
      samples=""
      for ((r = 1; r <= rounds; r++)); do
        if run "$bin" "$dir" "$log.time" ${rss_pin[@]+"${rss_pin[@]}"} "$time_bin" -f %M \
          -o "$log.rss.txt"; then
          samples="$samples $(tail -n 1 "$log.rss.txt")"
        fi
      done
      [ -z "$samples" ] || rss[$prog]=$(printf '%s\n' "$samples" | median)
    fi
  done

  echo "[$size] $rounds timed round(s)" >&2
  for ((r = 1; r <= rounds; r++)); do
    for prog in bday floor; do
      bin=${!prog}
      t=$(timed "$bin" "$work/$prog-$size" "$work/$prog-$size.run") || status=1
      times[$prog]="${times[$prog]} $t"
    done
  done

  same=same
  for s in "${screens[@]}"; do
    a="$work/bday-$size/$s" b="$work/floor-$size/$s"
    if [ ! -f "$a" ] || [ ! -f "$b" ]; then
      echo "run_bench.sh: [$size] screen $s missing (bday: $([ -f "$a" ] && echo yes || echo no)," \
        "floor: $([ -f "$b" ] && echo yes || echo no))" >&2
      same=DIFF
    elif ! cmp -s "$a" "$b"; then
      echo "run_bench.sh: [$size] screen $s differs: $(cmp "$a" "$b" 2>&1 | head -n 1)" >&2
      same=DIFF
    fi
  done
  [ "$same" = same ] || status=1

  bms=$(printf '%s\n' "${times[bday]}" | median_ms)
  fms=$(printf '%s\n' "${times[floor]}" | median_ms)
  ratio=$(awk -v a="$bms" -v b="$fms" 'BEGIN {
    if (a + 0 == a && b + 0 == b && b > 0) printf "%.2f", a / b; else print "n/a" }')
  diff=$(awk -v a="${calls[bday]}" -v b="${calls[floor]}" 'BEGIN {
    if (a ~ /^[0-9]+$/ && b ~ /^[0-9]+$/) printf "%+d", a - b; else print "n/a" }')
  row "$size" "$bms" "$fms" "$ratio" "${calls[bday]}" "${calls[floor]}" "$diff" \
    "${rss[bday]}" "${rss[floor]}" "$same"

  if [ "$detail" -eq 1 ] && [ -n "$strace_bin" ]; then
    echo
    echo "  system calls at $size records:"
    awk '
      FNR == 1 { file++ }
      $1 ~ /^[0-9.]+$/ && $NF != "total" {
        name = $NF; seen[name] = 1
        if (file == 1) a[name] = $4; else b[name] = $4
      }
      END {
        printf "  %-20s %10s %10s %8s\n", "call", "bday", "floor", "diff"
        for (n in seen) printf "  %-20s %10d %10d %+8d\n", n, a[n], b[n], a[n] - b[n]
      }' "$work/bday-$size.strace.txt" "$work/floor-$size.strace.txt" 2>/dev/null |
      { IFS= read -r h; printf '%s\n' "$h"; sort; }
  fi

  [ "$keep" -eq 1 ] || rm -rf "$host" "$work/bday-$size" "$work/floor-$size"
  unset calls rss times
done

if [ "$(date +%m-%d)" != "$today" ]; then
  echo "run_bench.sh: the date changed during the run; the share of birthdays may differ" >&2
fi
exit $status
