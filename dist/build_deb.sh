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
bash "$root/dist/copy_source.sh" "$root" "$out/src"
if ! (cd "$out/src" && dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$out/build.log" 2>&1; then
  tail -40 "$out/build.log" >&2
  echo "build_deb: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
rm -rf "$out/src"
for deb in "$out"/*.deb; do echo "$deb"; done
