#!/usr/bin/env bash
# The Debian package's units under a real systemd: the built package
# installed, without its recommends, into a minimal Debian root that boots
# systemd (mmdebstrap --variant=minbase --include=systemd,systemd-sysv,dbus),
# a host in /srv/bbs owned by the system user bbs and the README's User=
# drop-in, then the root booted with systemd-nspawn and, as an operator would:
#
#   1. every bdayctl command works without the PNG renderer's package, and
#      preview --png names it;
#   2. the timer, enabled while the machine was off and last run before the
#      last 00:05, catches the night up at boot (Persistent=true), and does
#      not run again when started anew;
#   3. a good night started by hand succeeds and rebuilds every screen as bbs;
#   4. a bad night (a read-only screen) fails the unit, and its journal says
#      what went wrong;
#   5. prefixes that point outside the host, into a directory bbs may write,
#      fail the night and write nothing there: the sandbox refuses;
#   6. with PREVIOUS-DEB, the previous release's package: the machine taken
#      back to it, then DEB installed over it while systemd runs: systemd
#      reloaded, the host's files byte for byte as they were, the timer still
#      enabled and waiting, the new programs in place and a night good;
#   7. the README's removal leaves nothing of bday outside the hosts.
#
#   .ci/systemd_test.sh DEB [PREVIOUS-DEB]
#
# Needs root, mmdebstrap, systemd-container and the network to the Debian
# mirrors. This machine has no systemd running: the container is not
# registered (--register=no --keep-unit) and gets cgroups of its own, removed
# after; DevicePolicy= needs the unified hierarchy in the container and the
# bpf() call; systemctl reaches it through nsenter into its namespaces; it is
# stopped with SIGTERM to systemd-nspawn, which shuts it down in order.
set -euo pipefail

deb=$(realpath "${1:?usage: .ci/systemd_test.sh DEB [PREVIOUS-DEB]}")
previous_deb=
if [[ -n ${2:-} ]]; then previous_deb=$(realpath "$2"); fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")

fail() {
  echo "systemd_test: $*" >&2
  exit 1
}
step() { echo "-- $*"; }
((EUID == 0)) || fail "needs root"

scratch=$(mktemp -d /tmp/bday-systemd-XXXXXX)
root=$scratch/root
name=bday-test-$$
nspawn_pid=
leader=
cgroups=()
cleanup() {
  if [[ -n $nspawn_pid ]] && kill -0 "$nspawn_pid" 2>/dev/null; then
    kill -TERM "$nspawn_pid" 2>/dev/null || true
    for _ in $(seq 1 150); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.2; done
    # Killing systemd-nspawn would leave the container running; its init
    # takes every process of the container with it.
    if kill -0 "$nspawn_pid" 2>/dev/null; then
      [[ -n $leader ]] && kill -KILL "$leader" 2>/dev/null || true
      kill -KILL "$nspawn_pid" 2>/dev/null || true
    fi
    wait "$nspawn_pid" 2>/dev/null || true
  fi
  for cgroup in "${cgroups[@]}"; do
    [[ -d $cgroup ]] && find "$cgroup" -depth -type d -exec rmdir {} + 2>/dev/null || true
    [[ -d $cgroup ]] && echo "systemd_test: could not remove $cgroup" >&2
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

start=$SECONDS
step "a minimal Debian 12 root with systemd, and $(basename "$deb") in it"
mkdir "$root"
bash "$here/make_root.sh" "$root" --include=systemd,systemd-sysv,dbus \
  --customize-hook="copy-in $deb /tmp" \
  --customize-hook="chroot \"\$1\" apt-get install -y -qq --no-install-recommends /tmp/$(basename "$deb") \
                    >\"\$1/tmp/apt.log\" 2>&1 || { cat \"\$1/tmp/apt.log\" >&2; exit 1; }" \
  --customize-hook='rm "$1"/tmp/*.deb "$1"/tmp/apt.log'
echo "   made in $((SECONDS - start)) s"
in_root() { chroot "$root" "$@"; }
as_bbs() { chroot --userspec=bbs:bbs "$root" "$@"; }

# The host, its user, the drop-in, and the timer enabled as if before a night
# the machine was off for: its stamp is two days old.
in_root useradd --system --user-group --home-dir /srv/bbs --no-create-home --shell /usr/sbin/nologin bbs
cp -r "$source_dir/examples/host" "$root/srv/bbs"
touch -d '2 days ago' "$root"/srv/bbs/gfiles/*
in_root chown -R bbs:bbs /srv/bbs
today=$(date +%m-%d)
as_bbs sh -c "cd /srv/bbs && bdayctl add --duplicate 'Night Owl' $today" >/dev/null
dropin=$root/etc/systemd/system/bday@srv-bbs.service.d
mkdir -p "$dropin"
printf '[Service]\nUser=bbs\nGroup=bbs\n' >"$dropin/user.conf"
for timer in apt-daily.timer apt-daily-upgrade.timer; do
  ln -sf /dev/null "$root/etc/systemd/system/$timer"
done
systemctl --root="$root" enable bday@srv-bbs.timer 2>/dev/null
mkdir -p "$root/var/lib/systemd/timers"
touch -d '2 days ago' "$root/var/lib/systemd/timers/stamp-bday@srv-bbs.timer"
# A directory outside the host that bbs owns, with screens of its own.
mkdir -p "$root/var/bbs/gfiles" "$root/var/bbs/data"
for screen in welcome welcomec welcomeg; do echo "old $screen" >"$root/var/bbs/gfiles/$screen"; done
in_root chown -R bbs:bbs /var/bbs

# Boot, in cgroups of its own: v1's named systemd hierarchy and the
# unified one where the machine has them both, else the unified root.
step "booting the root with systemd-nspawn"
cgroup_roots=()
for hierarchy in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
  [[ -f $hierarchy/cgroup.procs ]] && cgroup_roots+=("$hierarchy")
done
((${#cgroup_roots[@]})) || cgroup_roots=(/sys/fs/cgroup)
for cgroup_root in "${cgroup_roots[@]}"; do
  mkdir "$cgroup_root/$name"
  cgroups+=("$cgroup_root/$name")
done
boot_start=$SECONDS
(
  for cgroup in "${cgroups[@]}"; do echo "$BASHPID" >"$cgroup/cgroup.procs"; done
  export SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1
  exec systemd-nspawn --quiet --register=no --keep-unit --boot --directory="$root" \
    --machine="$name" --private-network --system-call-filter=bpf --console=read-only
) </dev/null >"$scratch/console.log" 2>&1 &
nspawn_pid=$!
# The container's init: the child of systemd-nspawn in a PID namespace of its
# own (a helper child that sets it up comes and goes before it).
our_pids=$(readlink /proc/self/ns/pid)
for _ in $(seq 1 100); do
  for child in $(cat "/proc/$nspawn_pid/task/$nspawn_pid/children" 2>/dev/null); do
    pids=$(readlink "/proc/$child/ns/pid" 2>/dev/null) || continue
    [[ $pids != "$our_pids" ]] && leader=$child
  done
  [[ -n $leader ]] && break
  sleep 0.1
done
[[ -n $leader ]] || fail "systemd-nspawn started no container: $(tail -5 "$scratch/console.log")"
inside() { timeout 60 nsenter -t "$leader" -a "$@"; }
for _ in $(seq 1 300); do
  inside test -S /run/systemd/private 2>/dev/null && break
  kill -0 "$nspawn_pid" 2>/dev/null || fail "the container stopped: $(tail -5 "$scratch/console.log")"
  sleep 0.1
done
state=$(inside systemctl is-system-running --wait) || true
echo "   booted in $((SECONDS - boot_start)) s: $state"
[[ $state == running ]] || fail "the system is $state: $(inside systemctl --failed --no-legend)"

service=bday@srv-bbs.service
show() { inside systemctl show -P "$1" "$service"; }
# The journal of the service's last invocation, its own processes' lines.
journal() {
  inside journalctl --no-pager -o cat _SYSTEMD_INVOCATION_ID="$(show InvocationID)" _SYSTEMD_UNIT="$service"
}
# The journal of the last invocation into $scratch/journal, once it holds
# PATTERN (journald may take a moment), or fails.
journal_says() {  # PATTERN
  for _ in $(seq 1 30); do
    journal >"$scratch/journal"
    grep -q -- "$1" "$scratch/journal" && return
    sleep 0.1
  done
  fail "the journal of the night does not say \"$1\": $(cat "$scratch/journal")"
}
start_night() {  # EXPECTED-RESULT
  local status=0
  inside systemctl start "$service" 2>/dev/null || status=$?
  [[ $(show Result) == "$1" ]] || fail "the night ended with $(show Result), not $1: $(journal)"
  if [[ $1 == success ]]; then ((status == 0)) || fail "systemctl start exited $status"; fi
  if [[ $1 != success ]]; then ((status != 0)) || fail "systemctl start succeeded on a failed night"; fi
}
# Each screen named written today by bbs, ending in the greeting of Night Owl.
check_screens() {  # SCREEN...
  for screen in "$@"; do
    local file=$root/srv/bbs/gfiles/$screen
    [[ -f $file ]] || fail "gfiles/$screen was not written"
    [[ $(stat -c %U "$file") == "$(stat -c %U "$root/srv/bbs")" ]] || fail "gfiles/$screen is not owned by bbs"
    [[ $(date -r "$file" +%F) == "$(date +%F)" ]] || fail "gfiles/$screen was not written today"
    tail -c 64 "$file" | grep -aq 'Night Owl' || fail "gfiles/$screen does not greet Night Owl"
  done
  [[ ! -e $root/srv/bbs/data/BDERROR ]] || fail "the night logged $(cat "$root/srv/bbs/data/BDERROR")"
}

# 1. The package without its recommends.
step "bdayctl without the PNG renderer's package"
! inside dpkg-query -W -f='${Status}' libansilove1 2>/dev/null | grep -q 'ok installed' ||
  fail "libansilove1 was installed, although only recommended"
cp -r "$source_dir/examples/host" "$root/srv/try"
tryout() {  # EXPECTED-STATUS COMMAND...
  local expected=$1 status=0
  shift
  inside sh -c 'cd /srv/try && "$@"' sh "$@" >"$scratch/try.out" 2>"$scratch/try.err" || status=$?
  ((status == expected)) || fail "$* exited $status, not $expected: $(cat "$scratch/try.err")"
}
printf 'name,birthday\nNew Caller,01-02\n' >"$root/srv/try/new.csv"
tryout 0 bday
tryout 0 bdayctl --version
tryout 0 bdayctl --help
tryout 0 bdayctl list
tryout 0 bdayctl check
tryout 0 bdayctl status
tryout 0 bdayctl preview --date 07-04
tryout 0 bdayctl add "Night Owl" 03-04
tryout 0 bdayctl remove "Night Owl"
tryout 0 bdayctl export /srv/try/users.csv
tryout 0 bdayctl import /srv/try/new.csv
tryout 1 bdayctl preview --date 07-04 --png /srv/try/shot.png
grep -q 'libansilove1' "$scratch/try.err" || fail "preview --png does not name the package: $(cat "$scratch/try.err")"
[[ ! -e $root/srv/try/shot.png ]] || fail "preview --png left a file behind"
echo "   every command works; --png says: $(cat "$scratch/try.err")"
rm -rf "$root/srv/try"

step "the timer catches up the missed night at boot"
for _ in $(seq 1 100); do
  [[ $(show ExecMainExitTimestampMonotonic) != 0 ]] && break
  sleep 0.1
done
[[ $(show ExecMainExitTimestampMonotonic) != 0 ]] || fail "the timer did not start $service at boot"
[[ $(show Result) == success ]] || fail "the night at boot ended with $(show Result): $(journal)"
check_screens welcome welcomec welcomeg
first_run=$(show InvocationID)
inside systemctl restart bday@srv-bbs.timer
sleep 2
[[ $(show InvocationID) == "$first_run" ]] || fail "the timer ran the night again when started anew"
echo "   run at boot: $(inside systemctl show -P LastTriggerUSec bday@srv-bbs.timer); next: $(inside systemctl show -P NextElapseUSecRealtime bday@srv-bbs.timer)"

step "the timer's service runs bdayctl run, and nothing after it"
exec_start=$(inside systemctl show -P ExecStart "$service")
[[ $exec_start == *"path=/usr/bin/bdayctl ; argv[]=/usr/bin/bdayctl run ;"* ]] ||
  fail "$service does not run bdayctl run: $exec_start"
[[ -z $(inside systemctl show -P ExecStartPost "$service") ]] || fail "$service still has an ExecStartPost="
[[ $(grep -c '^ExecStart' "$root/lib/systemd/system/bday@.service") == 1 ]] ||
  fail "bday@.service has more than one ExecStart line"

step "a good night: every screen rebuilt as bbs"
# Screens that have to be created get the upper-cased name, and their owner
# is the user the night ran as.
rm "$root"/srv/bbs/gfiles/*
start_night success
check_screens WELCOME WELCOMEC WELCOMEG

step "a bad night: a read-only screen"
chmod a-w "$root/srv/bbs/gfiles/WELCOMEC"
start_night exit-code
grep -q 'ERROR # 75' "$root/srv/bbs/data/BDERROR" || fail "BDERROR holds no error 75"
journal_says 'ERROR # 75'
journal_says 'This run (.*) failed: .*it logged error 75'
echo "   the journal says: $(grep 'This run' "$scratch/journal")"
chmod u+w "$root/srv/bbs/gfiles/WELCOMEC"
rm "$root/srv/bbs/data/BDERROR"

step "prefixes outside the host: the sandbox refuses"
inside setpriv --reuid=bbs --regid=bbs --init-groups touch /var/bbs/gfiles/probe ||
  fail "bbs may not write /var/bbs/gfiles even without the sandbox"
rm "$root/var/bbs/gfiles/probe"
cp -p "$root/srv/bbs/bday.dat" "$scratch/bday.dat"
snapshot() { find "$root/var/bbs" -printf '%P %s %T@ %m\n' | sort; find "$root/var/bbs" -type f -exec md5sum {} + | sort; }
before=$(snapshot)
# ScreenPrefix outside, so the log goes to the host's data/; then both
# outside, so the log cannot be written either and the report goes to the
# journal.
for prefixes in '/var/bbs/gfiles/ data/' '/var/bbs/gfiles/ /var/bbs/data/'; do
  read -r screen_prefix data_prefix <<<"$prefixes"
  printf 'Outside\r\nthe host\r\n%s\r\n%s\r\n' "$screen_prefix" "$data_prefix" >"$root/srv/bbs/bday.dat"
  chown --reference="$root/srv/bbs" "$root/srv/bbs/bday.dat"
  start_night exit-code
  if [[ $data_prefix == data/ ]]; then
    grep -q 'ERROR # 70' "$root/srv/bbs/data/BDERROR" || fail "BDERROR holds no error 70"
    journal_says 'ERROR # 70'
    rm "$root/srv/bbs/data/BDERROR"
  else
    journal_says 'Error 70 '
  fi
  echo "   $screen_prefix, $data_prefix: $(head -1 "$scratch/journal")"
  [[ $(snapshot) == "$before" ]] || fail "the night wrote outside the host: $(diff <(echo "$before") <(snapshot))"
done
cp -p "$scratch/bday.dat" "$root/srv/bbs/bday.dat"

if [[ -n $previous_deb ]]; then
  previous_version=$(dpkg-deb -f "$previous_deb" Version)
  version=$(dpkg-deb -f "$deb" Version)
  step "an upgrade from $previous_version to $version while systemd runs"
  upgrade_start=$SECONDS
  # Not in /tmp, which the booted system has a tmpfs over.
  mkdir "$root/srv/debs"
  cp "$previous_deb" "$deb" "$root/srv/debs/"
  install_package() {  # DEB APT-OPTION...
    local package
    package=/srv/debs/$(basename "$1")
    shift
    inside apt-get install -y -qq --no-install-recommends "$@" "$package" >"$scratch/apt.log" 2>&1 ||
      fail "apt-get install $package failed: $(tail -5 "$scratch/apt.log")"
  }
  # The machine back where the previous release left it: its package (it
  # has no maintainer scripts, so this tells systemd nothing), the host and
  # its timer as they are.
  install_package "$previous_deb" --allow-downgrades
  [[ $(inside bdayctl --version) == "bdayctl $previous_version" ]] ||
    fail "the previous release's bdayctl says $(inside bdayctl --version)"
  timer=bday@srv-bbs.timer
  timer_state() { echo "$(inside systemctl is-enabled "$timer") $(inside systemctl is-active "$timer")"; }
  [[ $(timer_state) == 'enabled active' ]] || fail "$timer is $(timer_state) before the upgrade"
  host_snapshot() {
    (cd "$root/srv/bbs" && find . -printf '%p %y %s %T@ %m %U %G\n' | sort && find . -type f -exec sha256sum {} + | sort)
  }
  host_snapshot >"$scratch/host-before"
  # systemd holds the previous release's units, as on a machine that ran
  # it (its package has no maintainer scripts: the operator reloaded). The
  # upgrade puts newer unit files in place, which systemd sees as needing
  # a reload until the postinst gives them one.
  inside systemctl daemon-reload
  need_reload() {
    inside systemctl show -P NeedDaemonReload "$timer" "$service" | sed '/^$/d' | sort -u | paste -sd' '
  }
  [[ $(need_reload) == no ]] || fail "the previous release's units need a reload after one: $(need_reload)"
  install_package "$deb"
  [[ $(inside dpkg-query -W -f='${Version}' bday) == "$version" ]] || fail "bday is not $version after the upgrade"
  [[ $(inside bdayctl --version) == "bdayctl $version" ]] ||
    fail "after the upgrade bdayctl says $(inside bdayctl --version)"
  [[ $(need_reload) == no ]] || fail "the upgrade did not reload systemd: NeedDaemonReload is $(need_reload)"
  host_snapshot >"$scratch/host-after"
  cmp -s "$scratch/host-before" "$scratch/host-after" ||
    fail "the upgrade changed the host: $(diff "$scratch/host-before" "$scratch/host-after" | head -5)"
  [[ $(timer_state) == 'enabled active' ]] || fail "$timer is $(timer_state) after the upgrade"
  rm -r "$root/srv/debs"
  echo "   systemd reloaded; the host's $(grep -c ' f ' "$scratch/host-before") files as they were; $timer" \
    "$(timer_state), next: $(inside systemctl show -P NextElapseUSecRealtime "$timer") ($((SECONDS - upgrade_start)) s)"
  rm "$root"/srv/bbs/gfiles/*
  start_night success
  check_screens WELCOME WELCOMEC WELCOMEG
fi

step "the README's removal, after a cron file was added too"
inside cp /usr/share/doc/bday/examples/bday.cron /etc/cron.d/bday
# The commands of the block under "## Removal", without sudo (none here) and
# with apt-get's question answered.
mapfile -t removal < <(awk '/^## Removal$/ { section = 1 } section && /^```sh$/ { inside = 1; next }
                            inside && /^```/ { exit } inside { print }' "$source_dir/README.md")
((${#removal[@]})) || fail "README.md has no removal commands"
for command in "${removal[@]}"; do
  command=${command//sudo /}
  command=${command/apt-get remove/apt-get remove -y}
  inside sh -c "$command" >"$scratch/removal.out" 2>&1 </dev/null ||
    fail "the README's removal step failed: $command: $(cat "$scratch/removal.out")"
done
left=$(inside sh -c 'dpkg-query -W -f="\${db:Status-Status}\n" bday 2>/dev/null | grep -v "^config-files$\|^not-installed$";
                    find /etc /lib/systemd /usr /var/lib/systemd /run -name "*bday*" 2>/dev/null') || true
[[ -z $left ]] || fail "left behind after the README's removal: $left"
echo "   ${#removal[@]} commands; nothing of bday left outside the hosts"

step "stopping the container (SIGTERM to systemd-nspawn)"
stop_start=$SECONDS
kill -TERM "$nspawn_pid"
for _ in $(seq 1 300); do kill -0 "$nspawn_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$nspawn_pid" 2>/dev/null && fail "the container did not stop within 30 s"
wait "$nspawn_pid" || true
nspawn_pid=
echo "   stopped in $((SECONDS - stop_start)) s"
echo "systemd_test: the units under systemd passed in $((SECONDS - start)) s"
