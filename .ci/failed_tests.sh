#!/usr/bin/env bash
# Prints what a log of `ctest --output-on-failure` says of each test that did
# not pass: its result line and the output ctest printed after it (the
# command lines, exit statuses and standard error of the runs it made), then
# ctest's own summary of the failures. A log with no failed test in it (a
# build that failed, say) is shown by its last 60 lines instead.
#
#   bash .ci/failed_tests.sh LOG
set -euo pipefail
log=${1:?usage: .ci/failed_tests.sh LOG}

blocks=$(awk '
  # A result line: "12/243 Test  #69: Name ....   Passed    0.10 sec".
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    showing = ($0 !~ / Passed +[0-9.]+ sec/ && $0 !~ /\*\*\*Skipped|Not Run \(Disabled\)/)
    if (showing) { print ""; found = 1 }
  }
  /^ *Start +[0-9]+: / { showing = 0 }
  /tests passed, [0-9]+ tests failed out of/ { showing = 0; summary = 1 }
  showing || summary { print }
  END { exit found ? 0 : 1 }
' "$log") || blocks=""
if [[ -n $blocks ]]; then
  echo "== the tests that failed, with their output:"
  printf '%s\n' "$blocks"
else
  echo "== no failed test in $log; its last 60 lines:"
  tail -n 60 "$log"
fi
