#!/usr/bin/env bash
# Builds the Debian packages with Debian's hardening flags, checks that the
# monitor recommends Qt's translations and that the logger needs no Qt GUI
# library, checks them with lintian (errors fail, warnings are listed),
# installs them with apt-get, runs the installed programs' --version without a
# display and the logger's --read on the board simulator for the frames of the
# decoding table, and removes them again, checking that none of their files
# stays behind.
#   tools/check-package.sh [--build-dir DIR] [--test LABELS] [ARCH]
# ARCH is a Debian architecture: this machine's by default, or one with a
# toolchain file cmake/toolchain-ARCH.cmake (arm64), cross-built and installed
# beside the native libraries (multiarch), its programs run through the
# emulator that the toolchain file names. --test 'board|core' first builds
# the suites of those ctest labels in the same folder, with the same flags,
# and runs them (under the emulator for another ARCH): what is tested is what
# is packaged, and the libraries are compiled once. Exit status 77: ARCH's
# packages cannot be installed here (said why).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 [--build-dir DIR] [--test LABELS] [ARCH]" >&2
  exit 2
}
native=$(dpkg --print-architecture)
arch=$native
build=""
labels=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) [ $# -ge 2 ] || usage; build=$2; shift 2 ;;
    --build-dir=*) build=${1#*=}; shift ;;
    --test) [ $# -ge 2 ] || usage; labels=$2; shift 2 ;;
    --test=*) labels=${1#*=}; shift ;;
    -*) usage ;;
    *) arch=$1; shift ;;
  esac
done
[ $# -eq 0 ] || usage

cross=()
if [ "$arch" != "$native" ]; then
  toolchain=$top/cmake/toolchain-$arch.cmake
  [ -f "$toolchain" ] || { echo "check-package: no toolchain file for $arch (cmake/toolchain-$arch.cmake)" >&2; exit 2; }
  cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
fi
build="${build:-$top/build-package${cross:+-$arch}}"

"$top/tools/install-deps.sh"
if [ ${#cross[@]} -gt 0 ] && ! "$top/tools/install-deps.sh" cross; then
  echo "check-package: the $arch libraries, cross compiler or emulator cannot be installed here" \
    "(tools/install-deps.sh cross failed above): the $arch packages are not checked" >&2
  exit 77
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Given on the command line, not through the environment, so that a folder
# configured before takes them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ldflags=$(dpkg-buildflags --get LDFLAGS)
# A unity build: the files of a library compiled together, the slow part of
# a cold build (the Qt and test headers) read once per batch.
configure() {
  cmake -S "$top" -B "$build" -G Ninja "${cross[@]}" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_UNITY_BUILD=ON \
    -DVARNIX_BUILD_TESTS="$1" \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
    >/dev/null
}
if [ -n "$labels" ]; then
  configure ON
  suites=()
  for label in ${labels//|/ }; do
    suites+=("${label}_tests")
  done
  cmake --build "$build" --target "${suites[@]}" -- -j2
  (cd "$build" && ctest --output-on-failure -j2 -L "^($labels)\$")
fi
configure OFF
cmake --build "$build" -- -j2
rm -f "$build"/varnix*.deb
(cd "$build" && cpack -G DEB >/dev/null)
packages=(varnix varnix-logger varnix-mqtt varnix-web)
debs=()
for p in "${packages[@]}"; do
  found=("$build/${p}_"*_"$arch".deb)
  [ -f "${found[0]}" ] || { echo "no ${p}_<version>_$arch.deb in $build" >&2; exit 1; }
  debs+=("$(realpath "${found[0]}")")
  echo "package: ${found[0]}"
  dpkg-deb --field "${found[0]}" Package Version Depends Recommends
  lintian --fail-on error --display-info "${found[0]}"
done
deb=${debs[0]}
dpkg-deb --field "$deb" Recommends | grep -qw qt6-translations-l10n ||
  { echo "Recommends lacks qt6-translations-l10n: Qt's dialogs would be in English" >&2; exit 1; }
# The logger installs on a machine with no desktop.
if dpkg-deb --field "${debs[1]}" Depends | grep -Eq 'libqt6(gui|widgets)'; then
  echo "varnix-logger depends on a Qt GUI library" >&2
  exit 1
fi
# The plugins are recommended: a program that neither publishes nor serves
# the page is installed without libmosquitto and libmicrohttpd.
for deb in "${debs[0]}" "${debs[1]}"; do
  if dpkg-deb --field "$deb" Depends | grep -Eq 'varnix-(mqtt|web)'; then
    echo "$(basename "$deb") depends on a plugin's package, which it only recommends" >&2
    exit 1
  fi
done
# The Depends come from the libraries of the packages' own architecture.
for deb in "${debs[@]}"; do
  [ "$(dpkg-deb --field "$deb" Architecture)" = "$arch" ] || { echo "$deb is not for $arch" >&2; exit 1; }
done
dpkg-deb --field "${debs[1]}" Depends | grep -qw libqt6core6 ||
  { echo "varnix-logger's Depends name no Qt Core: dpkg-shlibdeps found no $arch library" >&2; exit 1; }

# Anything installed here may be left from an earlier run that stopped midway.
$sudo apt-get remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
files=()
for p in "${packages[@]}"; do
  mapfile -t -O "${#files[@]}" files < <(dpkg -L "$p" | while read -r f; do [ -f "$f" ] && echo "$f"; done)
done
version=$(dpkg-deb --field "$deb" Version)
# The installed programs run here through the emulator when they are for
# another machine.
run=()
if [ ${#cross[@]} -gt 0 ]; then
  emulator=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt" | tr ';' ' ')
  [ -n "$emulator" ] || { echo "check-package: the build for $arch names no emulator (qemu-user-static)" >&2; exit 1; }
  read -r -a run <<<"$emulator"
fi
Varnix() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${run[@]}" /usr/bin/Varnix "$@"; }
varnix-logger() { env -u DISPLAY -u WAYLAND_DISPLAY "${run[@]}" /usr/bin/varnix-logger "$@"; }
answer=$(Varnix --version)
[ "$answer" = "Varnix $version" ] || { echo "Varnix --version said \"$answer\", not \"Varnix $version\"" >&2; exit 1; }
logger=$(varnix-logger --version)
[ "$logger" = "varnix-logger $version" ] ||
  { echo "varnix-logger --version said \"$logger\", not \"varnix-logger $version\"" >&2; exit 1; }
# The settings file that the unit names is missing: the logger says so.
set +e
varnix-logger --config /etc/varnix/nenhuma.ini --read 1 2>/dev/null
status=$?
set -e
[ $status -eq 3 ] || { echo "varnix-logger with a missing settings file exited $status, not 3" >&2; exit 1; }
if command -v systemd-sysusers >/dev/null; then
  getent passwd varnix >/dev/null || { echo "the service user varnix was not made" >&2; exit 1; }
fi
echo "installed: $answer, $logger, ${#files[@]} files"
"$top/tools/check-logger-read.sh" "$build/tools/$([ ${#cross[@]} -gt 0 ] && echo host/)varnix-sim" \
  "${run[@]}" /usr/bin/varnix-logger
appstreamcli validate --no-net /usr/share/metainfo/*varnix*.xml >/dev/null
desktop-file-validate /usr/share/applications/*varnix*.desktop
systemd-analyze verify /lib/systemd/system/varnix-logger@.service 2>&1 | grep -v "^$" || true

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq "${packages[@]}" >/dev/null
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
    echo "$p is still installed after the purge" >&2
    exit 1
  fi
done
left=0
for f in "${files[@]}"; do
  [ -e "$f" ] && { echo "left behind: $f" >&2; left=1; }
done
[ $left -eq 0 ] && echo "removed cleanly"
exit $left
