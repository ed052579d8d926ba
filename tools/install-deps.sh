#!/usr/bin/env bash
# Installs, with apt-get and without Recommends, what the project needs and
# this machine lacks, from Debian 12's packages.
#   tools/install-deps.sh [GROUP...]        install the groups (default: all but cross)
#   tools/install-deps.sh --list [GROUP...] print their packages, one a line
# Every package used is named here: a package that is only recommended is
# absent on a fresh machine. tools/check-deps.sh holds a build to this list.
set -euo pipefail

declare -A groups
# Configuring and building the program, the tests and the tools.
groups[build]="cmake ninja-build g++ pkgconf ccache
  qt6-base-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev qt6-translations-l10n
  libmosquitto-dev libcanberra-dev libmicrohttpd-dev libgnutls28-dev libjs-chart.js librsvg2-bin"
# Running the tests: GoogleTest, the desktop of the system tests and what it
# reads the screen with, the broker, the sound server and the alarm's sound,
# the tools of the file-fault tests, and the faked clock that runs a logger
# through midnight, and the text of an exported PDF read back.
groups[test]="libgtest-dev libgmock-dev python3 fonts-liberation fonts-dejavu-core fontconfig
  xvfb jwm xdotool tesseract-ocr
  mosquitto mosquitto-clients openssl
  pulseaudio pulseaudio-utils libcanberra-pulse sound-theme-freedesktop
  e2fsprogs util-linux systemd faketime poppler-utils
  prometheus chromium"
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
# The arm64 cross build (a Raspberry Pi's 64-bit system) and its tests under
# emulation: the cross compiler, the target's libraries beside the native
# ones (Debian's multiarch) and qemu-user. Not installed by default: it adds
# the architecture arm64 to dpkg, and its libraries must match the versions
# of the native ones.
groups[cross]="crossbuild-essential-arm64 qemu-user-static
  qt6-base-dev:arm64 qt6-charts-dev:arm64 qt6-svg-dev:arm64 libqt6opengl6-dev:arm64
  libmosquitto-dev:arm64 libcanberra-dev:arm64 libmicrohttpd-dev:arm64 libgnutls28-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64"
order=(build test sanitize package calc bench ci)
optional=(cross)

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
    echo "install-deps.sh: no group '$g' (groups: ${order[*]} ${optional[*]})" >&2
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
# A package of another architecture (name:arch) needs that architecture in
# dpkg before apt-get update reads its lists.
for p in "${missing[@]}"; do
  case "$p" in
    *:*)
      arch=${p##*:}
      dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo dpkg --add-architecture "$arch" ;;
  esac
done
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
