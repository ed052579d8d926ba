#!/usr/bin/env bash
# Installs, with apt-get and without Recommends, what the project needs and
# this machine lacks, from Debian 12's packages.
#   tools/install-deps.sh [GROUP...]        install the groups (default: all)
#   tools/install-deps.sh --list [GROUP...] print their packages, one a line
# Every package used is named here: a package that is only recommended is
# absent on a fresh machine. tools/check-deps.sh holds a build to this list.
set -euo pipefail

declare -A groups
# Configuring and building the program, the tests and the tools.
groups[build]="cmake ninja-build g++ pkgconf ccache
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-translations-l10n
  libmosquitto-dev libcanberra-dev librsvg2-bin"
# Running the tests: GoogleTest, the desktop of the system tests and what it
# reads the screen with, the broker, the sound server and the alarm's sound,
# the tools of the file-fault tests, and the faked clock that runs a logger
# through midnight.
groups[test]="libgtest-dev libgmock-dev python3 fonts-liberation fonts-dejavu-core fontconfig
  xvfb jwm xdotool tesseract-ocr
  mosquitto mosquitto-clients openssl
  pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop
  e2fsprogs util-linux systemd faketime"
# The sanitizer builds (GCC's runtimes come with g++) and the fuzz builds.
groups[sanitize]="clang libclang-rt-14-dev"
# Building and checking the Debian package.
groups[package]="dpkg-dev lintian appstream desktop-file-utils file"
# Checking that the CSV files open in a spreadsheet as meant (the test is
# skipped where Calc is absent).
groups[calc]="libreoffice-calc-nogui python3-uno"
# The benchmarks in bench/.
groups[bench]="libbenchmark-dev"
# CI's optional run in a fresh Debian root.
groups[ci]="mmdebstrap"
order=(build test sanitize package calc bench ci)

list=0
if [ "${1:-}" = "--list" ]; then
  list=1
  shift
fi
chosen=("$@")
[ ${#chosen[@]} -eq 0 ] && chosen=("${order[@]}")

packages=()
for g in "${chosen[@]}"; do
  if [ -z "${groups[$g]+set}" ]; then
    echo "install-deps.sh: no group '$g' (groups: ${order[*]})" >&2
    exit 2
  fi
  # shellcheck disable=SC2206
  packages+=(${groups[$g]})
done

if [ $list -eq 1 ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
