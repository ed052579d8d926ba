#!/usr/bin/env bash
# Builds the Debian package with Debian's hardening flags, checks that it
# recommends Qt's translations, checks it with lintian (errors fail, warnings
# are listed), installs it with apt-get, runs the installed program's
# --version without a display, and removes it again, checking that none of
# its files stays behind.
#   tools/check-package.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$top/build-package}"

"$top/tools/install-deps.sh"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# Given on the command line, not through the environment, so that a folder
# configured before takes them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DVARNIX_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  >/dev/null
cmake --build "$build" -- -j2
rm -f "$build"/varnix*.deb
(cd "$build" && cpack -G DEB >/dev/null)
packages=(varnix varnix-logger varnix-mqtt)
debs=()
for p in "${packages[@]}"; do
  found=("$build/${p}_"*_amd64.deb)
  [ -f "${found[0]}" ] || { echo "no ${p}_<version>_amd64.deb in $build" >&2; exit 1; }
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

# Anything installed here may be left from an earlier run that stopped midway.
$sudo apt-get remove -y -qq "${packages[@]}" >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
files=()
for p in "${packages[@]}"; do
  mapfile -t -O "${#files[@]}" files < <(dpkg -L "$p" | while read -r f; do [ -f "$f" ] && echo "$f"; done)
done
version=$(dpkg-deb --field "$deb" Version)
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM Varnix --version)
[ "$answer" = "Varnix $version" ] || { echo "Varnix --version said \"$answer\", not \"Varnix $version\"" >&2; exit 1; }
logger=$(env -u DISPLAY -u WAYLAND_DISPLAY varnix-logger --version)
[ "$logger" = "varnix-logger $version" ] ||
  { echo "varnix-logger --version said \"$logger\", not \"varnix-logger $version\"" >&2; exit 1; }
# The settings file that the unit names is missing: the logger says so.
set +e
env -u DISPLAY varnix-logger --config /etc/varnix/nenhuma.ini --read 1 2>/dev/null
status=$?
set -e
[ $status -eq 3 ] || { echo "varnix-logger with a missing settings file exited $status, not 3" >&2; exit 1; }
if command -v systemd-sysusers >/dev/null; then
  getent passwd varnix >/dev/null || { echo "the service user varnix was not made" >&2; exit 1; }
fi
echo "installed: $answer, $logger, ${#files[@]} files"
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
