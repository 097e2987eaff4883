#!/usr/bin/env bash
# Builds the Debian package with dpkg-buildpackage -us -uc -b in a scratch
# copy of the source tree under OUT (default build-deb/), so the tree itself
# and its other build directories are never touched; the package, its
# .changes and the build log end up in OUT.
#
#   dist/build_deb.sh [OUT]
#
# Needs the Build-Depends of debian/control (dpkg-checkbuilddeps names any
# that are missing).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-deb}

rm -rf "$out"
mkdir -p "$out/src"
# What git tracks, and new files it does not ignore; a tree without git is
# copied whole, less its build directories.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    (cd "$root" && tar -c --null -T -) | tar -x -C "$out/src"
else
  tar -C "$root" -c --exclude='./build*' --exclude=./.git . | tar -x -C "$out/src"
fi
if ! (cd "$out/src" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$out/build.log" 2>&1; then
  tail -40 "$out/build.log" >&2
  echo "build_deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
rm -rf "$out/src"
for deb in "$out"/*.deb; do echo "$deb"; done
