#!/usr/bin/env bash
# Makes a minimal Debian 12 root (mmdebstrap --variant=minbase bookworm) with
# this machine's apt sources, as they are, at TARGET: a directory, or a
# tarball when the name ends in .tar. Further options go to mmdebstrap
# (--include=..., --customize-hook=...). Bounded to 5 minutes.
#
#   .ci/make_root.sh TARGET [MMDEBSTRAP-OPTION...]
#
# Needs root, mmdebstrap and the network to the Debian mirrors.
set -euo pipefail
target=${1:?usage: .ci/make_root.sh TARGET [MMDEBSTRAP-OPTION...]}
shift

sources=()
if grep -qs '^[[:space:]]*deb' /etc/apt/sources.list; then sources+=(/etc/apt/sources.list); fi
for file in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $file ]] && sources+=("$file")
done
((${#sources[@]})) || { echo "make_root: this machine has no apt sources" >&2; exit 1; }

timeout 300 mmdebstrap --quiet --variant=minbase "$@" bookworm "$target" "${sources[@]}" ||
  { echo "make_root: mmdebstrap failed" >&2; exit 1; }
