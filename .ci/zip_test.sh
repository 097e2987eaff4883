#!/usr/bin/env bash
# The Windows zip as an operator meets it: unpacked into a folder of its own
# name ("Program Files/bday", as README.txt says), it must hold the programs
# at the top, texts with CR LF that name no file the zip lacks, and the
# sample host byte for byte. With WINE, README.txt's own Task Scheduler
# line is run on a copy of the sample host, with bday.dat
# written with drive-letter prefixes as README.txt sets one up: a good night
# must leave the task's result 0 and a failed one 1.
#
#   bash .ci/zip_test.sh ZIP [WINE]   (with WINE: its prefix and server up)
set -euo pipefail
cd "$(dirname "$0")/.."
zip=$(realpath "$1")
wine=${2:-}
work=$(mktemp -d /tmp/bday-zip-XXXXXX)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

top="$work/Program Files/bday"
mkdir -p "$top"
(cd "$top" && cmake -E tar xf "$zip")

echo "== the layout: the programs at the top, no folder of the zip's own"
want="README-host.txt README.txt bday.exe bdayctl.exe doc host"
got=$(cd "$top" && LC_ALL=C ls | tr '\n' ' ' | sed 's/ $//')
[[ "$got" == "$want" ]] || fail "the top of the zip holds \"$got\", not \"$want\""
for page in bday.1 bdayctl.1 bday.5; do
  [[ -s "$top/doc/$page.txt" ]] || fail "doc/$page.txt is missing"
done
diff -r examples/host "$top/host" >/dev/null || fail "host/ differs from examples/host"

echo "== the texts: CR LF line ends throughout"
for text in "$top"/*.txt "$top"/doc/*.txt; do
  name=${text#"$top/"}
  if LC_ALL=C grep -q $'[^\r]$\|^$' "$text"; then fail "$name has a line that does not end in CR LF"; fi
  [[ "$(tail -c 2 "$text" | od -An -c | tr -d ' ')" == '\r\n' ]] || fail "$name does not end in CR LF"
done

echo "== the texts name no file the zip lacks"
# Words that belong to the source tree alone.
for text in README.txt README-host.txt; do
  while read -r word; do
    fail "$text speaks of \"$word\", which the zip does not hold"
  done < <(LC_ALL=C grep -oiE 'preset|\.gitattributes|cmake|\.ci\b|examples/|build/|[A-Za-z0-9_-]+\.(sh|py|md|cmake|json)\b|<!--|-->' \
             "$top/$text" | sort -u)
done
# Every program or text named, and every path under doc\ or host\, is there
# (names ignoring case, as Windows matches them).
exists() {
  local path=$1
  [[ -n "$(cd "$top" && find . -ipath "./$path" -print -quit)" ]]
}
while read -r name; do
  [[ -n "$(cd "$top" && find . -iname "$name" -print -quit)" ]] || fail "README.txt names $name, which the zip lacks"
done < <(LC_ALL=C grep -ohE '\b[A-Za-z0-9_.-]+\.(exe|txt)\b' "$top"/README*.txt | sort -u |
           grep -vxF cmd.exe)  # Windows' own
while read -r path; do
  path=${path//\\//}
  exists "${path%/}" || fail "README.txt names $path, which the zip lacks"
done < <(LC_ALL=C grep -ohE '\b(doc|host)\\[A-Za-z0-9_.\\-]*' "$top/README.txt" | sort -u)
# README-host.txt's names in backticks are the sample host's files.
while read -r path; do
  exists "host/${path%/}" || fail "README-host.txt names $path, which host\\ lacks"
done < <(LC_ALL=C grep -oE '`[a-z]+(/[a-z.]*|\.[a-z]+)`' "$top/README-host.txt" | tr -d '`' |
           grep -vE '\.(exe|txt)$' | sort -u)

echo "== README.md gives the same Task Scheduler line as README.txt"
task_line=$(grep -m1 '^ *schtasks /Create ' "$top/README.txt" | sed 's/^ *//;s/\r$//')
[[ -n "$task_line" ]] || fail "README.txt has no schtasks /Create line"
grep -qxF "$task_line" README.md || fail "README.md's schtasks /Create line is not README.txt's: $task_line"

if [[ -n "$wine" && -n "$task_line" ]]; then
  echo "== under Wine: README.txt's Task Scheduler line on a copy of the sample host"
  host="$work/BBS"
  cp -r examples/host "$host"
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  win_host=$(windows_path "$host")
  win_top=$(windows_path "$top")
  # As README.txt sets a host up: prefixes with the drive letter.
  printf 'Lakeside Point BBS\r\nset up as README.txt says\r\n%s\\GFILES\\\r\n%s\\DATA\\\r\n' \
    "$win_host" "$win_host" >"$host/bday.dat"

  # What the task runs: the /TR value as schtasks takes it apart (\" and '
  # are "), for this host and this folder, cut into the program and its
  # arguments as its quotes say; Wine puts the quotes back around those
  # with blanks.
  run=${task_line#*/TR \"}
  run=${run%\"}
  run=${run//\\\"/\"}
  run=${run//\'/\"}
  run=${run//C:\\BBS/$win_host}
  run=${run//C:\\Program Files\\bday/$win_top}
  command=()
  word="" quoted=0
  for ((i = 0; i < ${#run}; ++i)); do
    c=${run:i:1}
    if [[ $c == '"' ]]; then
      quoted=$((1 - quoted))
    elif [[ $c == ' ' && $quoted == 0 ]]; then
      [[ -n "$word" ]] && command+=("$word")
      word=""
    else
      word+=$c
    fi
  done
  [[ -n "$word" ]] && command+=("$word")
  night() {
    local status=0
    (cd "$work" && "$wine" "${command[@]}" </dev/null >"$work/night.out" 2>&1) || status=$?
    echo "$status"
  }

  result=$(night)
  [[ "$result" == 0 ]] || fail "the task's result after a good night is $result, not 0: $(cat "$work/night.out")"
  [[ ! -e "$host/data/BDERROR" ]] || fail "a good night logged $(cat "$host/data/BDERROR")"
  for screen in welcome welcomec welcomeg; do
    tail -c 300 "$host/gfiles/$screen" | grep -q 'Happy Birthday to the following users:' ||
      fail "gfiles/$screen does not end in today's greeting"
  done
  check=$(cd "$host" && "$wine" "$top/bdayctl.exe" check </dev/null 2>&1) ||
    fail "bdayctl check on a host set up as README.txt says: $check"

  # A failed night: a screen with the read-only attribute (75).
  chmod a-w "$host/gfiles/welcomec"
  result=$(night)
  [[ "$result" == 1 ]] || fail "the task's result after a failed night is $result, not 1"
  grep -q '^ERROR # 75 OCCURRED ON ' "$host/data/BDERROR" 2>/dev/null ||
    fail "the failed night did not log 75"
  echo "good night: 0, a night with a read-only screen: $result ($(tr -d '\r' <"$host/data/BDERROR"))"
fi

if ((failures)); then
  echo "zip test: $failures failures"
  exit 1
fi
echo "zip test: $(basename "$zip") is as README.txt says"
