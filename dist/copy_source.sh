#!/usr/bin/env bash
# Copies the source tree at SOURCE into DEST: what git tracks and the new
# files it does not ignore, or, in a tree without git, everything less its
# build directories and .git.
#
#   dist/copy_source.sh SOURCE DEST
set -euo pipefail
source=${1:?usage: dist/copy_source.sh SOURCE DEST}
dest=${2:?usage: dist/copy_source.sh SOURCE DEST}

mkdir -p "$dest"
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    (cd "$source" && tar -c --null -T -) | tar -x -C "$dest"
else
  tar -C "$source" -c --exclude='./build*' --exclude=./.git . | tar -x -C "$dest"
fi
