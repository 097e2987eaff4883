#!/usr/bin/env bash
# The goal table of bdayctl: every command's time as a ratio to its floor,
# beside the most it may take, at each size asked for.
#
# usage: run_bdayctl_goals.sh [--sizes "N..."] [--rounds R] [--cores LIST] [--strict]
#                             BDAYCTL_BINARY MAKE_HOST_BINARY
#
# Defaults: sizes 1000000 and 10000000, 5 rounds, cores 0,1 (taskset -c;
# "none" runs unpinned). Each size gets a host made by make_host (bday.dat,
# three 1 MiB templates, N records), a user file of N records imported from
# a CSV ("User 0000001" and so on, every 1000th row a repeat of the row
# before), and a CSV of N rows that are all unique. Each round runs every
# command and every floor once, one after another, so that a change in the
# machine's load falls on all of them alike; a command's ratio in a round
# is its time over its floor's time in that round, and the table gives the
# median ratio, the lowest and highest (the spread), the goal, and the
# median peak RSS. The floors:
#   cat     cat USER_FILE > /dev/null
#   write   writing 36N bytes to a new file, then one fsync (dd conv=fsync)
#   copy    copying the user file, an fsync of the copy, a rename over it
# Times at 10,000 records are mostly process start-up: the table is then
# a smoke run and its ratios say little.
#
# The work directory is made under $TMPDIR (default /tmp).
# Exit status: 0 when every command ran, export gave back its CSV and the
# imports made N records; with --strict, also only when every median ratio
# is within its goal.

set -u

sizes="1000000 10000000"
rounds=5
cores=0,1
strict=0

usage() {
  sed -n '5,6p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}

while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) [ $# -ge 2 ] || usage; sizes="$2"; shift 2 ;;
    --rounds) [ $# -ge 2 ] || usage; rounds="$2"; shift 2 ;;
    --cores) [ $# -ge 2 ] || usage; cores="$2"; shift 2 ;;
    --strict) strict=1; shift ;;
    -h|--help) usage ;;
    -*) echo "run_bdayctl_goals.sh: unknown option $1" >&2; usage ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || usage
case "$rounds$(echo "$sizes" | tr -d ' ')" in
  *[!0-9]*|"") echo "run_bdayctl_goals.sh: bad number" >&2; exit 2 ;;
esac
[ "$rounds" -ge 1 ] || { echo "run_bdayctl_goals.sh: --rounds must be at least 1" >&2; exit 2; }
abspath() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }
bdayctl=$(abspath "$1")
make_host=$(abspath "$2")
for p in "$bdayctl" "$make_host"; do
  [ -x "$p" ] || { echo "run_bdayctl_goals.sh: not an executable: $p" >&2; exit 2; }
done
time_bin=/usr/bin/time
[ -x "$time_bin" ] || { time_bin=""; echo "run_bdayctl_goals.sh: no /usr/bin/time; no peak RSS" >&2; }
pin=()
[ "$cores" = none ] && cores=""
if [ -n "$cores" ]; then
  if command -v taskset >/dev/null 2>&1; then
    pin=(taskset -c "$cores")
  else
    echo "run_bdayctl_goals.sh: no taskset; running unpinned" >&2
  fi
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bdayctl-goals.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
status=0

now_us() { printf '%s\n' "${EPOCHREALTIME/[.,]/}"; }

# run LABEL COMMAND...: one timed run, output to /dev/null; sets $took (us)
# and $peak (KiB). An exit status above 1 fails the benchmark (check and
# status answer 1 when they find something).
run() {
  local label=$1 t0 t1 rc
  shift
  t0=$(now_us)
  if [ -n "$time_bin" ]; then
    "${pin[@]}" "$time_bin" -f %M -o "$work/rss" "$@" >/dev/null 2>"$work/err" </dev/null
  else
    "${pin[@]}" "$@" >/dev/null 2>"$work/err" </dev/null
  fi
  rc=$?
  t1=$(now_us)
  took=$((t1 - t0))
  peak=$([ -n "$time_bin" ] && tail -n 1 "$work/rss" || echo 0)
  if [ $rc -gt 1 ]; then
    echo "run_bdayctl_goals.sh: $label exited with $rc: $(head -c 300 "$work/err")" >&2
    status=1
  fi
}

# The CSV of N rows; every 1000th a repeat of the one before when $2 is 1.
write_csv() {
  awk -v n="$1" -v repeats="$2" 'BEGIN {
    split("31 29 31 30 31 30 31 31 30 31 30 31", days, " ")
    k = 0
    for (m = 1; m <= 12; m++) for (d = 1; d <= days[m]; d++) key[k++] = sprintf("%02d-%02d", m, d)
    printf "name,birthday\r\n"
    for (i = 1; i <= n; i++) {
      u = (repeats && i % 1000 == 0) ? i - 1 : i
      printf "User %07d,%s\r\n", u, key[(u * 7919) % 366]
    }
  }'
}

# The commands: label, floor, goal, then the arguments after bdayctl. U is
# the user file, H the host directory, D and Q the two CSVs, W the user
# file the imports write.
commands=(
  "list|cat|2|--file U list"
  "list --csv|cat|2|--file U list --csv"
  "list --today|cat|2|--file U list --today"
  "export|cat|2|--file U export"
  "check --file|cat|2|--file U check"
  "list --days 30|cat|3|--file U list --days 30"
  "list --days 366|cat|3|--file U list --days 366"
  "check (whole host)|cat|4|--dir H check"
  "status|cat|4|--dir H status"
  "preview --raw|cat|4|--dir H preview --raw"
  "import --replace --duplicate|write|5|--file W import --replace --duplicate D"
  "import --replace (unique rows)|write|5|--file W import --replace Q"
  "add|copy|1.3|--file U add Added_By_Bench 02-29 --duplicate"
  "remove|copy|1.3|--file U remove Added_By_Bench"
)

# median and extremes of the numbers on standard input: "MEDIAN LOW HIGH".
summary() {
  sort -g | awk -v fmt="${1:-%.2f}" '
    { v[NR] = $1 }
    END {
      if (NR == 0) { print "n/a n/a n/a"; exit }
      m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf fmt " " fmt " " fmt "\n", m, v[1], v[NR]
    }'
}

echo "bdayctl: $bdayctl"
echo "rounds: $rounds, cores: ${cores:-unpinned}; ratios are to the floor in the same round"
for n in $sizes; do
  dir=$work/$n
  mkdir -p "$dir"
  host=$dir/host
  usr=$dir/bday.usr
  written=$dir/written.usr
  dup_csv=$dir/repeats.csv
  unique_csv=$dir/unique.csv
  "$make_host" "$host" "$n" "$(date +%m%d)" >"$dir/make_host.log" 2>&1 || {
    cat "$dir/make_host.log" >&2
    exit 1
  }
  write_csv "$n" 1 >"$dup_csv"
  write_csv "$n" 0 >"$unique_csv"
  "$bdayctl" --file "$usr" import --replace --duplicate "$dup_csv" >/dev/null 2>"$work/err" || {
    echo "run_bdayctl_goals.sh: the import failed: $(head -c 300 "$work/err")" >&2
    exit 1
  }
  if [ "$(wc -c <"$usr")" -ne $((n * 36)) ]; then
    echo "run_bdayctl_goals.sh: the import of $n rows made $(wc -c <"$usr") bytes" >&2
    status=1
  fi
  if ! "$bdayctl" --file "$usr" export | cmp -s - "$dup_csv"; then
    echo "run_bdayctl_goals.sh: export does not give back the imported CSV" >&2
    status=1
  fi

  declare -A ratios=() peaks=() floors=()
  for ((r = 1; r <= rounds; r++)); do
    run "cat" cat "$usr"
    floors[cat]="${floors[cat]:-} $took"
    cat_us=$took
    rm -f "$dir/floor.out"
    run "the write floor" dd if=/dev/zero of="$dir/floor.out" bs=1M count=$((n * 36)) \
      iflag=count_bytes conv=fsync status=none
    floors[write]="${floors[write]:-} $took"
    write_us=$took
    run "the copy floor" sh -c 'cp "$1" "$1.copy" && sync "$1.copy" && mv "$1.copy" "$1"' sh "$usr"
    floors[copy]="${floors[copy]:-} $took"
    copy_us=$took
    for entry in "${commands[@]}"; do
      IFS='|' read -r label floor goal args <<<"$entry"
      read -r -a argv <<<"$args"
      for i in "${!argv[@]}"; do
        case "${argv[$i]}" in
          U) argv[i]=$usr ;; H) argv[i]=$host ;; W) argv[i]=$written ;;
          D) argv[i]=$dup_csv ;; Q) argv[i]=$unique_csv ;;
        esac
      done
      run "bdayctl $args" "$bdayctl" "${argv[@]}"
      case "$floor" in cat) f=$cat_us ;; write) f=$write_us ;; copy) f=$copy_us ;; esac
      ratios[$label]="${ratios[$label]:-} $(awk -v a="$took" -v b="$f" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')"
      peaks[$label]="${peaks[$label]:-} $peak"
    done
  done

  echo
  echo "== $n records ($((n * 36)) bytes)"
  printf '%-32s %-6s %10s %8s %15s %6s %10s  %s\n' command floor "floor ms" ratio "spread" goal "peak MiB" ""
  for floor in cat write copy; do
    read -r m lo hi <<<"$(printf '%s\n' ${floors[$floor]} | summary %.0f)"
    printf '%-32s %-6s %10.1f\n' "($floor floor)" "$floor" "$(awk -v m="$m" 'BEGIN { print m / 1000 }')"
  done
  for entry in "${commands[@]}"; do
    IFS='|' read -r label floor goal args <<<"$entry"
    read -r m lo hi <<<"$(printf '%s\n' ${ratios[$label]} | summary)"
    read -r pm _ _ <<<"$(printf '%s\n' ${peaks[$label]} | summary %.0f)"
    verdict=$(awk -v m="$m" -v g="$goal" 'BEGIN { print (m <= g) ? "ok" : "OVER" }')
    [ "$verdict" = ok ] || [ "$strict" -eq 0 ] || status=1
    printf '%-32s %-6s %10s %8s %15s %6s %10.1f  %s\n' "$label" "$floor" "" "$m" "$lo-$hi" "$goal" \
      "$(awk -v k="$pm" 'BEGIN { print k / 1024 }')" "$verdict"
  done
  unset ratios peaks floors
  rm -rf "$dir"
done
exit $status
