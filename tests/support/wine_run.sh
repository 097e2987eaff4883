#!/usr/bin/env bash
# ctest's launcher for the Windows test programs: runs one under Wine, and
# starts it again only when Wine did not start it at all.
#
#   wine_run.sh WINE PROGRAM.exe [ARGS...]
#
# Now and then, on a busy machine, Wine returns at once without having run
# the program (a failure in a few hundredths of a second, with no output).
# Whether the program began is known for certain: every test program makes
# the file named by BDAY_TEST_STARTED before its main (test_started_windows.cc).
# So after Wine returns:
#   - the file is there: the program ran; its exit status is the result,
#     pass or fail, and it is never started again;
#   - it is not, and Wine failed: Wine did not start it; it is started again,
#     up to BDAY_WINE_STARTS starts in all (3), BDAY_WINE_PAUSE seconds apart
#     (1), and each new start is said on standard error and appended to the
#     file BDAY_WINE_RETRY_LOG names, if any, for CI's log;
#   - it is not, and Wine returned 0: something ran that does not mark its
#     start, so nothing can tell a start from none: a failure, said so.
set -u
wine=$1
shift
program=${1:-}
starts=${BDAY_WINE_STARTS:-3}
pause=${BDAY_WINE_PAUSE:-1}

marks=$(mktemp -d "${TMPDIR:-/tmp}/bday-wine-run-XXXXXX") || exit 1
trap 'rm -rf "$marks"' EXIT
# Wine shows the build machine's root as drive Z:.
export BDAY_TEST_STARTED="Z:$marks/started"

say() {
  local line="wine_run: $(basename -- "$program") ${*}"
  echo "$line" >&2
  if [[ -n "${BDAY_WINE_RETRY_LOG:-}" ]]; then echo "$line" >>"$BDAY_WINE_RETRY_LOG"; fi
}

for ((start = 1; ; ++start)); do
  rm -f "$marks/started"
  "$wine" "$@"
  status=$?
  if [[ -e "$marks/started" ]]; then exit "$status"; fi
  if ((status == 0)); then
    say "(${*:2}): Wine returned 0, but the program never marked its start"
    exit 1
  fi
  if ((start >= starts)); then
    say "(${*:2}): Wine did not start it (status $status) in $starts starts; giving up"
    exit "$status"
  fi
  say "(${*:2}): Wine did not start it (status $status, start $start of $starts); starting it again"
  sleep "$pause"
done
