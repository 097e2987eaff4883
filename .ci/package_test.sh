#!/usr/bin/env bash
# Builds the Debian package and tries it as an operator would, on this
# machine (root is needed for apt-get):
#
#   1. the package built by build_deb.sh under OUT (default build-deb/), and
#      lintian on it, which must report no error;
#   2. apt-get install ./bday_*.deb, and the installed programs at work on a
#      copy of examples/host: bday on a fake clock, bdayctl preview and status;
#   3. the installed man pages (mandoc -Tlint, man --warnings, man -w by name)
#      and units (systemd-analyze verify and security), and every system call
#      the installed programs make, against the unit's system-call filter;
#   4. apt-get remove, then dpkg --purge, and a check that nothing the package put
#      on the machine is left;
#   5. an upgrade from the previous release: its package installed, a host
#      run by it and its timer enabled, then this package installed over it;
#      the host's files byte for byte as they were, the timer still enabled,
#      this package's programs in place; then removed and purged as in 4.
#
#   .ci/package_test.sh [OUT]
#
# The previous release's package is BDAY_PREVIOUS_DEB when set, else built
# by its own build_deb.sh from its commit (git archive of previous_commit
# below) into OUT/previous.
#
# A bday package that is already installed is left alone: the script stops.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-deb}
export DEBIAN_FRONTEND=noninteractive
# The release before this one, 1.0.0, which every build was before the
# version was set in debian/changelog.
previous_commit=d6b1467

fail() {
  echo "package_test: $*" >&2
  exit 1
}
step() { echo "-- $*"; }

# Runs COMMAND... on a fake clock from WHEN ("YYYY-MM-DD hh:mm:ss"): the
# libfaketime library preloaded, without the faketime command, whose shared
# memory in /dev/shm outlives it when it is killed and fails a later one.
faketime_library=
for library in /usr/lib/*/faketime/libfaketime.so.1 /usr/lib/faketime/libfaketime.so.1; do
  if [[ -f $library ]]; then
    faketime_library=$library
    break
  fi
done
[[ -n $faketime_library ]] || fail "libfaketime.so.1 is not installed (the package libfaketime)"
on_fake_clock() {  # WHEN COMMAND...
  local when=$1
  shift
  env -u FAKETIME_SHARED LD_PRELOAD="$faketime_library" FAKETIME="@$when" \
    FAKETIME_DONT_FAKE_MONOTONIC=1 "$@"
}

# What dpkg knows of a package named bday: nothing, or "not-installed", once
# it is purged.
package_state() { dpkg-query -W -f='${db:Status-Status}' bday 2>/dev/null || true; }
case $(package_state) in
  '' | not-installed) ;;
  *) fail "a bday package is on this machine already ($(package_state)); purge it first" ;;
esac

scratch=$(mktemp -d)
installed=0
cleanup() {
  if ((installed)); then dpkg --purge bday >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# 1. Build and lint.
step "building the package in $out"
bash "$root/dist/build_deb.sh" "$out" >/dev/null
deb=$(echo "$out"/bday_*.deb)
[[ -f $deb ]] || fail "no bday_*.deb in $out"
version=$(dpkg-deb -f "$deb" Version)
echo "   $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
echo "   Recommends: $(dpkg-deb -f "$deb" Recommends)"
# Only preview --png needs the renderer: it is recommended, not required.
[[ $(dpkg-deb -f "$deb" Depends) != *libansilove* ]] || fail "the package requires libansilove"
[[ $(dpkg-deb -f "$deb" Recommends) == *libansilove1* ]] || fail "the package does not recommend libansilove1"
for dbgsym in "$out"/bday-dbgsym_*.deb; do
  [[ -f $dbgsym ]] || fail "no debug-symbol package bday-dbgsym_*.deb in $out"
done

step "lintian"
lintian_status=0
lintian --fail-on error --display-info --pedantic "$out"/bday_*.changes >"$out/lintian.log" 2>&1 ||
  lintian_status=$?
# lintian says it would rather not run as root; that line is no finding.
grep -v 'running with root privileges' "$out/lintian.log" | sed 's/^/   /' || true
((lintian_status == 0)) || fail "lintian reports errors"

# 2. Install and run. What the package holds, and which of its paths were
# already on the machine, decide what must be gone after the purge.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$' \
  >"$scratch/paths"
while read -r path; do
  if [[ -e $path ]]; then echo "$path"; fi
done <"$scratch/paths" >"$scratch/present-before"

step "apt-get install ./$(basename "$deb")"
installed=1
(cd "$out" && apt-get install -y -qq --no-install-recommends "./$(basename "$deb")") \
  >"$out/apt.log" 2>&1 || { cat "$out/apt.log" >&2; fail "apt-get install failed"; }
[[ $(command -v bday) == /usr/bin/bday && $(command -v bdayctl) == /usr/bin/bdayctl ]] ||
  fail "bday and bdayctl are not /usr/bin/bday and /usr/bin/bdayctl"
[[ $(bdayctl --version) == "bdayctl $version" ]] ||
  fail "bdayctl --version says '$(bdayctl --version)', the package $version"

# bash-completion looks there for a command's completion, by its name.
[[ -f /usr/share/bash-completion/completions/bdayctl ]] || fail "bdayctl's bash completion is not installed"

step "the installed bday on a copy of the sample host, on 4 July"
host=$scratch/host
cp -r "$root/examples/host" "$host"
(cd "$host" && on_fake_clock '2024-07-04 00:05:00' bday) >"$scratch/bday.out" 2>&1
[[ ! -s $scratch/bday.out ]] || fail "bday printed: $(cat "$scratch/bday.out")"
[[ ! -e $host/data/BDERROR ]] || fail "bday logged: $(cat "$host/data/BDERROR")"
# The 4 July users, in file order, each with all 31 name bytes.
greeting=$'Happy Birthday to the following users:\r\n\r\n'
while IFS= read -r name; do greeting+="$name"$'\r\n'; done \
  < <(fold -w 36 "$host/data/bday.usr" | grep -a -- '07-04$' | cut -c 1-31)
[[ $(grep -ca -- '07-04$' < <(fold -w 36 "$host/data/bday.usr")) == 2 ]] ||
  fail "the sample host should have two users born on 4 July"
for screen in welcome welcomec welcomeg; do
  tail_bytes=$(tail -c "${#greeting}" "$host/gfiles/$screen"; echo x)
  [[ ${tail_bytes%x} == "$greeting" ]] || fail "gfiles/$screen does not end in the 4 July greeting"
done

step "bdayctl run, as the unit and the cron line run it"
cp -r "$root/examples/host" "$scratch/host-run"
(cd "$scratch/host-run" && on_fake_clock '2024-07-04 00:05:00' bdayctl run) >"$scratch/run.out" 2>&1 ||
  fail "bdayctl run failed on a good night: $(cat "$scratch/run.out")"
[[ ! -s $scratch/run.out ]] || fail "bdayctl run printed on a good night: $(cat "$scratch/run.out")"
cmp -s "$scratch/host-run/gfiles/welcome" "$host/gfiles/welcome" ||
  fail "bdayctl run's bday wrote another screen than bday itself"

step "bdayctl status and preview on the same host"
(cd "$host" && on_fake_clock '2024-07-04 08:00:00' bdayctl status) | sed 's/^/   /' ||
  fail "bdayctl status failed"
(cd "$host" && on_fake_clock '2024-07-04 08:00:00' bdayctl status -q) >"$scratch/status.out" ||
  fail "bdayctl status -q failed after a good run"
[[ ! -s $scratch/status.out ]] || fail "bdayctl status -q printed something"
find "$host" -printf '%p %s %T@ %m\n' | sort >"$scratch/before"
(cd "$host" && on_fake_clock '2024-07-04 08:00:00' bdayctl preview --raw --screen WELCOMEG) \
  >"$scratch/preview.raw" || fail "bdayctl preview failed"
cmp -s "$scratch/preview.raw" "$host/gfiles/welcomeg" ||
  fail "bdayctl preview --raw differs from the screen bday wrote for the same day"
(cd "$host" && on_fake_clock '2024-07-04 08:00:00' bdayctl preview) >"$scratch/preview.txt" ||
  fail "bdayctl preview failed"
grep -q 'Happy Birthday to the following users:' "$scratch/preview.txt" ||
  fail "bdayctl preview shows no greeting"
# The renderer's library is on this machine (libansilove-dev), so --png
# draws; PNG's signature, and 80 columns of the font across (IHDR's width, at
# byte 16). .ci/systemd_test.sh tries the package without it.
(cd "$host" && on_fake_clock '2024-07-04 08:00:00' bdayctl preview --png "$scratch/welcome.png") ||
  fail "bdayctl preview --png failed"
[[ $(head -c 8 "$scratch/welcome.png" | od -An -tx1 | tr -d ' ') == 89504e470d0a1a0a ]] ||
  fail "bdayctl preview --png wrote no PNG"
width=$((16#$(od -An -tx1 -j16 -N4 "$scratch/welcome.png" | tr -d ' ')))
((width % 80 == 0 && width >= 640)) || fail "the PNG is $width pixels wide, not 80 columns"
echo "   preview --png: a PNG $width pixels wide"
find "$host" -printf '%p %s %T@ %m\n' | sort >"$scratch/after"
cmp -s "$scratch/before" "$scratch/after" || fail "bdayctl preview changed the host's files"

# 3. Man pages and units as installed.
step "man pages"
for page in /usr/share/man/man1/bday.1.gz /usr/share/man/man1/bdayctl.1.gz \
            /usr/share/man/man5/bday.5.gz; do
  [[ -f $page ]] || fail "$page is not installed"
  mandoc -Tlint -Wwarning "$page" || fail "mandoc -Tlint: $page"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man --warnings -l $page: $warnings"
  # Every character has a glyph on a plain terminal as on a UTF-8 one.
  for device in ascii utf8; do
    warnings=$(zcat "$page" | groff -ww -z -man -T"$device" 2>&1)
    [[ -z $warnings ]] || fail "groff -ww -T$device $page: $warnings"
  done
done
for name in "1 bday" "1 bdayctl" "5 bday"; do
  read -r section page <<<"$name"
  [[ $(man -w "$section" "$page") == /usr/share/man/man$section/$page.$section.gz ]] ||
    fail "man $section $page does not find the installed page"
done

step "systemd units"
units=$scratch/units
mkdir -p "$units"
instance=$(systemd-escape --path "$host")
ln -s /lib/systemd/system/bday@.service "$units/bday@$instance.service"
ln -s /lib/systemd/system/bday@.timer "$units/bday@$instance.timer"
systemd-analyze verify "$units/bday@$instance.service" "$units/bday@$instance.timer" ||
  fail "systemd-analyze verify found problems in the installed units"
# The exposure with the host's user set by a drop-in, as the README sets it.
sed '/^WorkingDirectory=/a User=bbs\nGroup=bbs' /lib/systemd/system/bday@.service \
  >"$units/bday@.service"
ln -s bday@.service "$units/bday@srv-bbs.service"
exposure=$(systemd-analyze security --offline=yes --no-pager "$units/bday@srv-bbs.service" |
           sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "   systemd-analyze security, run as a user: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.0) }' ||
  fail "the unit's exposure rose to ${exposure:-?} (above 1.0)"

# Every system call of bdayctl run and the bday it starts must pass the
# unit's filter.
expand_group() {
  systemd-analyze syscall-filter --no-pager "$1" | tail -n +2 | while read -r entry _; do
    case $entry in
      '' | '#'*) ;;
      @*) expand_group "$entry" ;;
      *) echo "$entry" ;;
    esac
  done
}
# The unit's lines in their order, each a list of groups (@name) and calls:
# the first is the allow list, a later one adds to it, a ~ line takes away.
: >"$scratch/filter"
while IFS= read -r line; do
  value=${line#SystemCallFilter=}
  read -r -a groups <<<"${value#\~}"
  for entry in "${groups[@]}"; do
    if [[ $entry == @* ]]; then expand_group "$entry"; else echo "$entry"; fi
  done | sort -u >"$scratch/groups"
  if [[ $value == '~'* ]]; then
    comm -23 "$scratch/filter" "$scratch/groups" >"$scratch/next"
  else
    sort -u "$scratch/filter" "$scratch/groups" >"$scratch/next"
  fi
  mv "$scratch/next" "$scratch/filter"
done < <(grep '^SystemCallFilter=' /lib/systemd/system/bday@.service)
# The unit's command, traced with the bday it starts, on a copy of the
# sample host (a good night prints nothing, so no time it prints can tell
# two runs apart); then again on a fresh copy with every call the filter
# refuses failing as the unit makes it fail (EPERM): the screens and the
# exit status must not change.
run_job() {  # DIR TRACE-ARGS...
  local dir=$1
  shift
  rm -rf "$dir"
  cp -r "$root/examples/host" "$dir"
  (cd "$dir" && strace -f -qq "$@" bdayctl run
   echo "exit status $?") >"$dir.out" 2>&1 || true
  cat "$dir"/gfiles/* >>"$dir.out"
}
rm -f "$scratch/job.trace"
run_job "$scratch/traced" -A -o "$scratch/job.trace"
sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$scratch/job.trace" | sort -u >"$scratch/calls"
[[ -s $scratch/calls ]] || fail "strace recorded no system call"
refused=$(comm -23 "$scratch/calls" "$scratch/filter" | paste -sd, -)
if [[ -n $refused ]]; then
  run_job "$scratch/refused" -o /dev/null -e inject="$refused":error=EPERM
  cmp -s "$scratch/traced.out" "$scratch/refused.out" ||
    fail "the job changes when the unit's filter refuses $refused: $(diff "$scratch/traced.out" "$scratch/refused.out" | head -5)"
fi
! grep -q '^[0-9]* *socket(' "$scratch/job.trace" ||
  fail "a socket was opened, which RestrictAddressFamilies=none refuses"
! grep -q 'PROT_WRITE|PROT_EXEC\|PROT_EXEC|PROT_WRITE' "$scratch/job.trace" ||
  fail "writable executable memory, which MemoryDenyWriteExecute=yes refuses"
echo "   $(wc -l <"$scratch/calls") distinct system calls;" \
  "refused by the unit's filter: ${refused:-none}${refused:+ (EPERM changes nothing)}"

# 4. Remove, purge, and look for leftovers.
step "apt-get remove, then dpkg --purge"
apt-get remove -y -qq bday >>"$out/apt.log" 2>&1 || fail "apt-get remove failed"
[[ ! -e /usr/bin/bday && ! -e /usr/bin/bdayctl ]] || fail "the programs are still there after remove"
# A package without conffiles is gone from apt's view once removed, so the
# purge goes to dpkg, which purges whatever is left of it.
dpkg --purge bday >>"$out/apt.log" 2>&1 || fail "dpkg --purge failed"
installed=0
case $(package_state) in
  '' | not-installed) ;;
  *) fail "dpkg still has bday as $(package_state) after the purge" ;;
esac
nothing_left() {
  local left
  left=$(while read -r path; do
    if [[ -e $path || -L $path ]] && ! grep -qxF "$path" "$scratch/present-before"; then echo "$path"; fi
  done <"$scratch/paths")
  [[ -z $left ]] || fail "left behind after purge: $left"
  left=$(find /etc/systemd /var/lib/systemd /var/lib/dpkg/info -name '*bday*' 2>/dev/null || true)
  [[ -z $left ]] || fail "systemd or dpkg state left behind after purge: $left"
}
nothing_left

# 5. The upgrade from the previous release.
step "an upgrade from the previous release"
upgrade_start=$SECONDS
previous_deb=${BDAY_PREVIOUS_DEB:-}
if [[ -z $previous_deb ]]; then
  # The source outside any git work tree, where its copy_source.sh copies
  # all of it.
  mkdir "$scratch/previous-src"
  git -C "$root" archive "$previous_commit" | tar -x -C "$scratch/previous-src" ||
    fail "git archive $previous_commit failed (the previous release's source)"
  bash "$scratch/previous-src/dist/build_deb.sh" "$out/previous" >/dev/null
  previous_deb=$(echo "$out"/previous/bday_*_amd64.deb)
fi
[[ -f $previous_deb ]] || fail "no package of the previous release: $previous_deb"
previous_version=$(dpkg-deb -f "$previous_deb" Version)
dpkg --compare-versions "$version" gt "$previous_version" ||
  fail "this package's version $version is not above the previous release's $previous_version"
installed=1
apt-get install -y -qq --no-install-recommends "$(realpath "$previous_deb")" >>"$out/apt.log" 2>&1 ||
  fail "apt-get install of the previous release $previous_version failed"
[[ $(bdayctl --version) == "bdayctl $previous_version" ]] ||
  fail "the previous release's bdayctl says '$(bdayctl --version)'"
# A host as an operator has it: a night run by the previous bday, a user
# added by its bdayctl, the timer enabled (offline: systemd need not run).
host=$scratch/upgrade-host
cp -r "$root/examples/host" "$host"
(cd "$host" && on_fake_clock '2024-07-04 00:05:00' bday && bdayctl add 'Old Timer' 12-24) >/dev/null ||
  fail "the previous release's programs failed on the host"
timer=bday@$(systemd-escape --path "$host").timer
systemctl --root=/ enable "$timer" 2>/dev/null || fail "systemctl enable $timer failed"
snapshot() {
  (cd "$host" && find . -printf '%p %y %s %T@ %m %U %G\n' | sort && find . -type f -exec sha256sum {} + | sort)
  find /etc/systemd -name '*bday*' -printf '%p -> %l\n' | sort
}
snapshot >"$scratch/host-before"
(cd "$out" && apt-get install -y -qq --no-install-recommends "./$(basename "$deb")") >>"$out/apt.log" 2>&1 ||
  fail "apt-get install of $version over $previous_version failed"
[[ $(dpkg-query -W -f='${Version} ${db:Status-Status}' bday) == "$version installed" ]] ||
  fail "dpkg has bday as $(dpkg-query -W -f='${Version} ${db:Status-Status}' bday) after the upgrade"
[[ $(bdayctl --version) == "bdayctl $version" ]] || fail "after the upgrade bdayctl says '$(bdayctl --version)'"
# The programs are this package's, byte for byte.
dpkg-deb -x "$deb" "$scratch/new"
for program in /usr/bin/bday /usr/bin/bdayctl; do
  cmp -s "$program" "$scratch/new$program" || fail "$program is not this package's after the upgrade"
done
dpkg --verify bday || fail "dpkg --verify finds the upgraded package's files changed"
snapshot >"$scratch/host-after"
cmp -s "$scratch/host-before" "$scratch/host-after" ||
  fail "the upgrade changed the host or its timer: $(diff "$scratch/host-before" "$scratch/host-after" | head -5)"
[[ $(systemctl --root=/ is-enabled "$timer" 2>/dev/null) == enabled ]] || fail "$timer is not enabled after the upgrade"
(cd "$host" && on_fake_clock '2024-12-24 00:05:00' bday) >/dev/null 2>&1 || fail "the upgraded bday failed"
tail -c 64 "$host/gfiles/welcome" | grep -aq 'Old Timer' || fail "the upgraded bday does not greet Old Timer"
echo "   $previous_version to $version: the host's $(grep -c ' f ' "$scratch/host-before") files and $timer" \
  "unchanged, the new programs in place ($((SECONDS - upgrade_start)) s)"
systemctl --root=/ disable "$timer" 2>/dev/null || fail "systemctl disable $timer failed"
apt-get remove -y -qq bday >>"$out/apt.log" 2>&1 || fail "apt-get remove after the upgrade failed"
dpkg --purge bday >>"$out/apt.log" 2>&1 || fail "dpkg --purge after the upgrade failed"
installed=0
nothing_left
echo "package_test: bday $version built, installed, run, removed and purged, and upgraded from" \
  "$previous_version; nothing left"
