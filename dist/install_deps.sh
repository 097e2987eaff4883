#!/usr/bin/env bash
# Installs the Debian packages that a part of the work needs, and only those
# not installed yet; when everything is there it does nothing at all. Run as
# root or with sudo (it calls sudo itself when not root).
#
#   dist/install_deps.sh PART...
#
#   programs  build bday and bdayctl (the sample workflow)
#   tests     build and run every test (the default workflow)
#   package   build, lint and try the Debian package (.ci/package_test.sh)
#   windows   the mingw-w64 build and its tests under Wine (.ci/windows.sh)
#   tidy      clang-tidy over the default build's sources (run-clang-tidy)
#   fuzz      the libFuzzer targets (fuzz/run_fuzzers.sh)
#   bench     the benchmarks (bench/)
#   roots     fresh Debian roots and a real systemd in one (.ci/fresh_root.sh,
#             .ci/systemd_test.sh)
#   ci        all of the above (.ci/run)
#
# Packages are installed without their recommends: each list names all that
# its part uses. To add one, add it to its part's list below.
set -euo pipefail

declare -A parts
# libacl1-dev: the ACLs an edit of the user file keeps.
parts[programs]="cmake make g++ libcli11-dev libacl1-dev nlohmann-json3-dev"
# The default build has the benchmark too (Google Benchmark); libansilove-dev
# for preview --png; python3 decodes the PNG in its test;
# mandoc, man-db and systemd check the man pages and units as installed;
# acl and attr (setfacl, getfattr) give the user file the ACLs and extended
# attributes that an edit must keep; bash-completion loads the completion in
# its test.
parts[tests]="${parts[programs]} libgtest-dev libbenchmark-dev libansilove-dev libfaketime strace util-linux time
              python3 mandoc man-db systemd acl attr bash-completion"
parts[package]="${parts[programs]} libansilove-dev build-essential debhelper dpkg-dev fakeroot
                lintian mandoc man-db systemd libfaketime strace"
# Wine without its recommends: they come to about 900 MB.
parts[windows]="cmake make g++-mingw-w64-x86-64-posix wine64 libcli11-dev nlohmann-json3-dev"
# clang-tidy brings run-clang-tidy, which runs it over compile_commands.json.
parts[tidy]="${parts[tests]} clang-tidy"
parts[fuzz]="cmake make clang libclang-rt-14-dev"
parts[bench]="${parts[tests]} valgrind"
parts[roots]="mmdebstrap systemd-container"
parts[ci]="${parts[tests]} ${parts[tidy]} ${parts[package]} ${parts[windows]} ${parts[fuzz]}
           ${parts[bench]} ${parts[roots]}"

usage() {
  echo "usage: dist/install_deps.sh PART...  (PART: programs tests package windows tidy fuzz bench roots ci)" >&2
  exit 2
}
(($#)) || usage
wanted=()
for part in "$@"; do
  [[ -n ${parts[$part]+set} ]] || usage
  read -r -a list <<<"$(echo ${parts[$part]})"
  wanted+=("${list[@]}")
done

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for package in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  installed "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

# systemd-nspawn comes in systemd-container, which must be the very version
# of the installed systemd: apt's newest would upgrade systemd with it. An
# installed systemd is held at its version for the same reason.
if installed systemd; then
  systemd_version=$(dpkg-query -W -f='${Version}' systemd)
  for i in "${!missing[@]}"; do
    [[ ${missing[$i]} == systemd-container ]] && missing[$i]="systemd-container=$systemd_version"
  done
  missing+=("systemd=$systemd_version")
fi

as_root=()
if ((EUID != 0)); then
  command -v sudo >/dev/null || { echo "install_deps: run as root, or install sudo" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install_deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
