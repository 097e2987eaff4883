# What the benchmark scripts share; sourced by run_bench.sh and
# run_bdayctl_bench.sh.

# Current time in microseconds, without starting a process when bash has
# EPOCHREALTIME (bash 5); otherwise from date(1).
now_us() {
  if [ -n "${EPOCHREALTIME:-}" ]; then
    local t=${EPOCHREALTIME/[.,]/}
    printf '%s\n' "$t"
  else
    local t
    t=$(date +%s%N)
    printf '%s\n' "$((t / 1000))"
  fi
}

# median [DIVISOR] [FORMAT]: the median of the numbers on standard input
# (separated by blanks or newlines), divided by DIVISOR.
median() {
  tr ' ' '\n' | grep -v '^$' | sort -n | awk -v div="${1:-1}" -v fmt="${2:-%d}" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "n/a"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf fmt "\n", m / div
    }'
}
