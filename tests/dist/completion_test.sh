#!/usr/bin/env bash
# bdayctl's bash completion, loaded as bash-completion loads it, asked for
# completions as bash asks when Tab is pressed, with the built bdayctl:
#
#   tests/dist/completion_test.sh COMPLETION BDAYCTL
#
# Exits 77 (skipped) without bash-completion. Each case is a command line
# and the words expected, in any order. Then, for the program and each
# command its help names, the options offered after "-" must be the
# options its help lists, read here separately from the completion's own
# reading, so that a help the completion misreads fails.
set -euo pipefail
completion=$(realpath "${1:?usage: completion_test.sh COMPLETION BDAYCTL}")
bdayctl=$(realpath "${2:?usage: completion_test.sh COMPLETION BDAYCTL}")
framework=/usr/share/bash-completion/bash_completion
[[ -f $framework ]] || { echo "bash-completion is not installed: skipped"; exit 77; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A directory to complete names in: files, a directory, a name with a blank.
mkdir -p "$scratch/work/screens" "$scratch/work/data"
touch "$scratch/work/users.csv" "$scratch/work/bday.dat" "$scratch/work/two words.csv"
mkdir -p "$scratch/bin"
ln -s "$bdayctl" "$scratch/bin/bdayctl"

# Completions of LINE (the cursor at its end), one a line, sorted.
complete_line() {  # LINE
  (cd "$scratch/work" && PATH="$scratch/bin:$PATH" bash --norc --noprofile -c '
    source "$1" && source "$2"
    COMP_LINE=$3
    COMP_POINT=${#COMP_LINE}
    # bash splits words at blanks and, as one of COMP_WORDBREAKS, at "=".
    read -r -a COMP_WORDS <<<"${COMP_LINE//=/ = }"
    [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_TYPE=9
    COMP_KEY=9
    _bdayctl bdayctl "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' complete "$framework" "$completion" "$1") |
    sed '/^$/d' | LC_ALL=C sort
}

failures=0

# bash-completion finds it by the command's name, where the package and
# cmake --install put it (share/bash-completion/completions/, searched in
# XDG_DATA_DIRS), the first time bdayctl is completed (the loader returns
# 124, "try again", when it found one).
mkdir -p "$scratch/share/bash-completion/completions"
cp "$completion" "$scratch/share/bash-completion/completions/bdayctl"
loaded=$(XDG_DATA_DIRS=$scratch/share bash --norc --noprofile -c \
  'source "$1"; _completion_loader bdayctl; complete -p bdayctl' loader "$framework" 2>&1) || true
if [[ $loaded != *"-F _bdayctl bdayctl" ]]; then
  echo "FAIL: bash-completion does not load it by name: $loaded"
  failures=$((failures + 1))
fi

expect() {  # LINE WORD...
  local line=$1
  shift
  local got wanted
  got=$(complete_line "$line")
  wanted=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
  if [[ $got != "$wanted" ]]; then
    echo "FAIL: '$line' completes to [${got//$'\n'/ }], not [${wanted//$'\n'/ }]"
    failures=$((failures + 1))
  fi
}

commands=$("$bdayctl" --help | awk '/^Subcommands:$/ { on = 1; next } /^$/ { on = 0 } on { print $1 }')
[[ -n $commands ]] || { echo "FAIL: bdayctl --help names no command"; exit 1; }
# shellcheck disable=SC2086
expect "bdayctl " $commands
expect "bdayctl li" list
expect "bdayctl --dir screens pre" preview
expect "bdayctl --dir " data screens
expect "bdayctl --file " bday.dat data screens users.csv "two words.csv"
expect "bdayctl --file u" users.csv
expect "bdayctl import " bday.dat data screens users.csv "two words.csv"
expect "bdayctl import --replace t" "two words.csv"
expect "bdayctl import --date-order " dmy mdy ymd
expect "bdayctl import --date-order d" dmy
expect "bdayctl import --encoding cp437 u" users.csv
expect "bdayctl export u" users.csv
expect "bdayctl preview --screen " WELCOME WELCOMEC WELCOMEG
expect "bdayctl preview --screen WELCOMEC --raw --png u" users.csv
expect "bdayctl --dir screens preview --screen WELCOMEG" WELCOMEG
expect "bdayctl --dir=scr" screens
expect "bdayctl preview --screen=WELCOMEC" WELCOMEC
expect "bdayctl preview --date "
expect "bdayctl add Sysop "
expect "bdayctl status --q" --quiet
if "$bdayctl" check --help | grep -q -- '--user'; then
  expect "bdayctl check --user roo" root
fi

# The options offered after "-", against each help's Options section.
options_of() {  # [COMMAND]
  "$bdayctl" ${1:+"$1"} --help | awk '/^Options:$/ { on = 1; next } /^$/ { on = 0 }
    on { split($1, names, ","); for (i in names) print names[i] }'
}
# shellcheck disable=SC2046
expect "bdayctl -" $(options_of)
for command in $commands; do
  # shellcheck disable=SC2046
  expect "bdayctl $command -" $(options_of "$command")
done

((failures == 0)) || exit 1
echo "completion_test: every case passed"
