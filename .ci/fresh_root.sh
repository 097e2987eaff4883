#!/usr/bin/env bash
# The README's first two command lines, each run by itself as root on a
# pristine Debian 12: a minimal root made once (.ci/make_root.sh, with this
# machine's apt sources), unpacked afresh for each line, a copy of the source
# tree put in it, and the line run there with chroot in a mount namespace of
# its own that has /dev, /proc and /sys. A line that needs a package its
# install step does not name fails here.
#
#   bash .ci/fresh_root.sh [LINE...]    the lines to run (1, 2), both by default
#
# Needs root, mmdebstrap and the network to the Debian mirrors.
set -euo pipefail
cd "$(dirname "$0")/.."
lines=("$@")
((${#lines[@]})) || lines=(1 2)

fail() {
  echo "fresh_root: $*" >&2
  exit 1
}
((EUID == 0)) || fail "needs root (mmdebstrap, chroot and mounts)"

# The README's lines: the first two of its first sh block.
mapfile -t readme_lines < <(awk '/^```sh$/ { inside = 1; next } inside && /^```/ { exit }
                                 inside && NF { print; if (++n == 2) exit }' README.md)
((${#readme_lines[@]} == 2)) || fail "README.md does not start with an sh block of two lines"

scratch=$(mktemp -d /tmp/bday-fresh-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

start=$SECONDS
echo "-- a minimal Debian 12 root (mmdebstrap --variant=minbase bookworm)"
bash .ci/make_root.sh "$scratch/minbase.tar"
echo "   made in $((SECONDS - start)) s"

# Runs COMMAND with bash in ROOT's /src/bday, in a clean environment, bounded
# by SECONDS.
in_root() {  # ROOT SECONDS COMMAND
  local root=$1 seconds=$2 command=$3
  timeout --kill-after=30 "$seconds" unshare --mount --propagation private bash -c '
    set -e
    root=$1
    mount --rbind /dev "$root/dev"
    mount -t proc proc "$root/proc"
    mount --rbind /sys "$root/sys"
    exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      HOME=/root bash -c "cd /src/bday && $2"' in_root "$root" "$command"
}

# The first line shows the sample's WELCOME, which ends in the greeting; the
# second runs every test. Each is bounded, with room to spare; the time
# each took is printed.
declare -A limit=([1]=300 [2]=900)
status=0
for line in "${lines[@]}"; do
  [[ -n ${limit[$line]+set} ]] || fail "no line $line"
  command=${readme_lines[line - 1]}
  root=$scratch/root
  rm -rf "$root"
  mkdir "$root"
  tar -C "$root" -xf "$scratch/minbase.tar"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  bash dist/copy_source.sh . "$root/src/bday"
  echo "-- line $line in a fresh root: $command"
  line_start=$SECONDS
  if ! in_root "$root" "${limit[$line]}" "$command" >"$scratch/line$line.log" 2>&1; then
    bash .ci/failed_tests.sh "$scratch/line$line.log" >&2
    echo "fresh_root: line $line failed after $((SECONDS - line_start)) s" >&2
    status=1
    continue
  fi
  case $line in
    1) grep -aq -e 'Happy Birthday to the following users:' -e 'None of our users have birthdays today.' \
         "$scratch/line$line.log" || { tail -20 "$scratch/line$line.log" >&2; echo "fresh_root: line 1 shows no greeting" >&2; status=1; } ;;
    2) grep -a -e 'tests passed' -e '(Skipped)' "$scratch/line$line.log" | sed 's/^[[:space:]]*/   /' ;;
  esac
  # With everything in place, the install step does nothing.
  part=$(grep -o 'install_deps.sh [a-z]*' <<<"$command" | cut -d' ' -f2)
  again=$(in_root "$root" 120 "bash dist/install_deps.sh $part" 2>&1) ||
    { echo "fresh_root: dist/install_deps.sh $part failed the second time: $again" >&2; status=1; }
  [[ -z $again ]] || { echo "fresh_root: dist/install_deps.sh $part did something the second time: $again" >&2; status=1; }
  echo "   line $line passed in $((SECONDS - line_start)) s"
done
rm -rf "$scratch/root"
echo "fresh_root: done in $((SECONDS - start)) s"
exit $status
