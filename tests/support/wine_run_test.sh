#!/usr/bin/env bash
# tests/support/wine_run.sh's one decision, with a stand-in for Wine that follows a
# plan, one line per start: "none STATUS" returns STATUS without running the
# program (no start mark), "ran STATUS" marks the start as a test program
# does and returns STATUS. For each plan: the launcher's exit status, how
# often it started the program, and what it said.
#
#   bash wine_run_test.sh PATH/TO/wine_run.sh
set -u
launcher=$1
work=$(mktemp -d /tmp/bday-wine-run-test-XXXXXX)
trap 'rm -rf "$work"' EXIT

cat >"$work/wine" <<'WINE'
#!/usr/bin/env bash
printf '%s\n' "$*" >>"$FAKE_WINE_CALLS"
read -r what status <"$FAKE_WINE_PLAN" || { echo "fake wine: started more often than planned" >&2; exit 99; }
sed -i 1d "$FAKE_WINE_PLAN"
if [[ $what == ran ]]; then
  echo "the program's own output"
  : >"${BDAY_TEST_STARTED#Z:}"
fi
exit "$status"
WINE
chmod +x "$work/wine"

failures=0
# check NAME PLAN EXPECTED_STATUS EXPECTED_STARTS EXPECTED_LOG_LINES [LOG_WORDS]
check() {
  local name=$1 plan=$2 want_status=$3 want_starts=$4 want_lines=$5 words=${6:-}
  local case_dir=$work/$name
  mkdir -p "$case_dir"
  printf '%b' "$plan" >"$case_dir/plan"
  : >"$case_dir/calls"
  FAKE_WINE_PLAN=$case_dir/plan FAKE_WINE_CALLS=$case_dir/calls BDAY_WINE_PAUSE=0 \
    BDAY_WINE_RETRY_LOG=$case_dir/log TMPDIR=$case_dir \
    bash "$launcher" "$work/wine" 'Z:/build/some_test.exe' '--gtest_filter=A.B' 'an argument' \
    >"$case_dir/out" 2>"$case_dir/err"
  local status=$? problems=()
  local starts lines
  starts=$(wc -l <"$case_dir/calls")
  lines=$(cat "$case_dir/log" 2>/dev/null | wc -l)
  ((status == want_status)) || problems+=("exit status $status, not $want_status")
  ((starts == want_starts)) || problems+=("$starts starts, not $want_starts")
  ((lines == want_lines)) || problems+=("$lines lines in the retry log, not $want_lines")
  # What the log says is said on standard error too, and names the program.
  [[ "$(cat "$case_dir/log" 2>/dev/null)" == "$(cat "$case_dir/err")" ]] ||
    problems+=("standard error differs from the retry log")
  if ((lines > 0)) && grep -qv '^wine_run: some_test.exe (--gtest_filter=A.B an argument): ' "$case_dir/log"; then
    problems+=("a log line does not name the program and its arguments")
  fi
  if [[ -n $words ]] && ! grep -qF -- "$words" "$case_dir/log"; then
    problems+=("the log does not say \"$words\"")
  fi
  # Every start gets the program and its arguments unchanged.
  if grep -qvxF 'Z:/build/some_test.exe --gtest_filter=A.B an argument' "$case_dir/calls"; then
    problems+=("the program or its arguments changed on the way")
  fi
  # Nothing of the launcher's is left behind.
  if [[ -n "$(find "$case_dir" -name 'bday-wine-run-*')" ]]; then
    problems+=("its scratch directory was left behind")
  fi
  if ((${#problems[@]})); then
    echo "FAIL $name: ${problems[*]}"
    sed 's/^/  stderr: /' "$case_dir/err"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

#     name                          plan                                 status starts log-lines words
check passed                        'ran 0\n'                            0      1      0
check ran-and-failed                'ran 1\n'                            1      1      0
check ran-and-crashed               'ran 3\n'                            3      1      0
check not-started-then-passed       'none 1\nran 0\n'                    0      2      1 "Wine did not start it (status 1, start 1 of 3); starting it again"
check not-started-then-failed       'none 1\nran 1\n'                    1      2      1
check not-started-twice-then-passed 'none 53\nnone 1\nran 0\n'           0      3      2 "start 2 of 3"
check never-started                 'none 53\nnone 53\nnone 53\nran 0\n' 53     3      3 "in 3 starts; giving up"
check returned-0-without-a-start    'none 0\n'                           1      1      1 "never marked its start"

# The program's output reaches ctest, once, from the start that ran.
out=$(cat "$work/not-started-then-passed/out")
if [[ "$out" != "the program's own output" ]]; then
  echo "FAIL the program's output, as ctest sees it: \"$out\""
  failures=$((failures + 1))
fi
exit $((failures > 0))
