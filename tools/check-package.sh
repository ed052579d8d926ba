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
rm -f "$build"/varnix_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
debs=("$build"/varnix_*_amd64.deb)
deb=${debs[0]}
[ -f "$deb" ] || { echo "no varnix_<version>_amd64.deb in $build" >&2; exit 1; }
echo "package: $deb"
dpkg-deb --field "$deb" Package Version Depends Recommends
dpkg-deb --field "$deb" Recommends | grep -qw qt6-translations-l10n ||
  { echo "Recommends lacks qt6-translations-l10n: Qt's dialogs would be in English" >&2; exit 1; }

lintian --fail-on error --display-info "$deb"

# Anything installed here may be left from an earlier run that stopped midway.
$sudo apt-get remove -y -qq varnix >/dev/null 2>&1 || true
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$(realpath "$deb")" >/dev/null
mapfile -t files < <(dpkg -L varnix | while read -r f; do [ -f "$f" ] && echo "$f"; done)
version=$(dpkg-deb --field "$deb" Version)
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM Varnix --version)
[ "$answer" = "Varnix $version" ] || { echo "Varnix --version said \"$answer\", not \"Varnix $version\"" >&2; exit 1; }
echo "installed: $answer, ${#files[@]} files"
appstreamcli validate --no-net /usr/share/metainfo/*varnix*.xml >/dev/null
desktop-file-validate /usr/share/applications/*varnix*.desktop

DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq varnix >/dev/null
if dpkg-query -W -f='${Status}' varnix 2>/dev/null | grep -q "installed"; then
  echo "varnix is still installed after the purge" >&2
  exit 1
fi
left=0
for f in "${files[@]}"; do
  [ -e "$f" ] && { echo "left behind: $f" >&2; left=1; }
done
[ $left -eq 0 ] && echo "removed cleanly"
exit $left
