#!/usr/bin/env bash
# Fails, naming the package, when a build used a file from a Debian package
# that tools/install-deps.sh does not bring in: neither named there nor
# reached through Depends or Pre-Depends of what is named, nor part of the
# base system (Essential or Priority required). A package that happens to be
# on this machine, say through an earlier install with Recommends, is caught
# here although the build passed.
#   tools/check-deps.sh [--without PACKAGE]... BUILD_DIR...
# --without leaves a package out of the list, to see the check bite. A build
# made by neither Ninja nor Makefiles is not checked: exit status 77.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
trap 'echo "check-deps: stopped by a failed command (line $LINENO): $BASH_COMMAND" >&2' ERR

without=()
while [ "${1:-}" = "--without" ]; do
  without+=("$2")
  shift 2
done
[ $# -gt 0 ] || { echo "usage: $0 [--without PACKAGE]... BUILD_DIR..." >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generator() {
  sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$1/CMakeCache.txt"
}
builds=()
for build in "$@"; do
  [ -f "$build/CMakeCache.txt" ] || { echo "check-deps: $build is no CMake build folder (no CMakeCache.txt)" >&2; exit 2; }
  builds+=("$(cd "$build" && pwd)")
  case "$(generator "$build")" in
    Ninja* | *Makefiles) ;;
    *)
      echo "check-deps: $build was generated for \"$(generator "$build")\", whose record of the headers read" \
        "this script does not know; configure it with Ninja or Makefiles to check it" >&2
      exit 77 ;;
  esac
done

# A cross build's programs are for another machine: ldd, which runs the
# program's dynamic loader, sees no program there. Its loader lists them
# under the emulator that the build names instead.
emulator() {
  sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$1/CMakeCache.txt" | cut -d';' -f1
}
native() {
  [ "$(elf_machine "$1")" = "$(elf_machine /bin/sh)" ]
}
elf_machine() {
  readelf -h "$1" 2>/dev/null | sed -n 's/^ *Machine: *//p'
}
target_loader() {
  find "$1" -type f -perm -u+x -print0 | while IFS= read -r -d '' program; do
    native "$program" && continue
    readelf -l "$program" 2>/dev/null | sed -n 's/.*program interpreter: \(.*\)]/\1/p'
  done | head -1
}

# Every header the compiler read in a build, as paths from its folder.
headers() {
  case "$(generator "$1")" in
    Ninja*)
      # From ninja's dependency log.
      "$(sed -n 's/^CMAKE_MAKE_PROGRAM:[A-Z]*=//p' "$1/CMakeCache.txt")" -C "$1" -t deps | sed -n 's/^    //p' ;;
    *Makefiles)
      # From the files the compiler wrote beside each object, as make reads
      # them: "object: header header \", escaped spaces kept.
      find "$1" -path '*/CMakeFiles/*' -name '*.o.d' -print0 | xargs -0 -r cat |
        sed -e 's/\\ /\x01/g' -e 's/\\$//' | tr ' \t' '\n\n' | sed -e '/:$/d' -e '/^$/d' -e 's/\x01/ /g' ;;
  esac
}

# The files each build used, outside the source and build trees, wherever
# the build trees are.
for build in "${builds[@]}"; do
  (cd "$build" && headers "$build" | xargs -r -d '\n' realpath -m -s)
  # The package configuration files CMake loaded, one folder per package.
  sed -n 's/^[A-Za-z0-9_]*_DIR:PATH=//p' "$build/CMakeCache.txt" | while read -r dir; do
    if [ -d "$dir" ]; then
      find "$dir" -maxdepth 1 \( -name '*Config.cmake' -o -name '*-config.cmake' \)
    fi
  done
  # The compilers, and the shared libraries every built program loads.
  sed -n 's/^CMAKE_\(CXX\|C\)_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt"
  emulator=$(emulator "$build")
  [ -n "$emulator" ] && loader=$(target_loader "$build" || true)
  find "$build" -type f -perm -u+x ! -name '*.sh' -print0 | while IFS= read -r -d '' program; do
    if head -c4 "$program" | grep -q ELF; then
      if [ -n "$emulator" ] && ! native "$program"; then
        "$emulator" "$loader" --list "$program"
      else
        ldd "$program"
      fi | sed -n 's/.*=> \(\/[^ ]*\).*/\1/p'
    fi
  done
done | grep -v '^$' | xargs -r -d '\n' realpath -m -s |
  awk -v trees="$(printf '%s/\n' "$top" "${builds[@]}" /tmp)" '
    BEGIN { n = split(trees, tree, "\n") }
    { for (i = 1; i <= n; i++) if (tree[i] != "" && index($0, tree[i]) == 1) next; print }' |
  sort -u >"$work/files"

# The packages that own them. Merged /usr: dpkg may know a file under
# either /lib or /usr/lib, and a link under the name it points to.
owners() {
  xargs -r dpkg -S 2>/dev/null <"$1" | sed -n 's/^\(.*\): \(\/.*\)$/\1\t\2/p' | grep -v '^diversion' || true
}
owners "$work/files" >"$work/owned"
cut -f2 "$work/owned" | sort -u | comm -23 "$work/files" - >"$work/unowned"
while read -r file; do
  for other in "$(realpath -m "$file")" "${file#/usr}" "/usr$file"; do
    found=$( (dpkg -S "$other" 2>/dev/null || true) | sed -n 's/^\(.*\): \(\/.*\)$/\1/p' | head -1)
    if [ -n "$found" ]; then
      printf '%s\t%s\n' "$found" "$file" >>"$work/owned"
      continue 2
    fi
  done
  echo "$file" >>"$work/stray"
done <"$work/unowned"

# What install-deps.sh brings in, with everything it depends on, and the base.
# A cross build takes the cross group besides.
cross=()
for build in "$@"; do
  [ -n "$(emulator "$build")" ] && cross=(cross)
done
{
  "$top/tools/install-deps.sh" --list
  [ ${#cross[@]} -eq 0 ] || "$top/tools/install-deps.sh" --list "${cross[@]}"
} | grep -vxF -f <(printf '%s\n' "${without[@]}" "") >"$work/named"
dpkg-query -W -f='${Package} ${Essential} ${Priority}\n' |
  awk '$2 == "yes" || $3 == "required" { print $1 }' >"$work/base"
cat "$work/named" "$work/base" |
  xargs apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances 2>/dev/null |
  grep -v '^ ' | sed 's/:.*//' | sort -u >"$work/allowed"

# A file shared by several packages needs only one of them.
failed=0
cut -f1 "$work/owned" | sort -u | while read -r pkgs; do
  allowed=0
  for p in ${pkgs//,/ }; do
    grep -qxF "${p%%:*}" "$work/allowed" && allowed=1
  done
  [ $allowed -eq 1 ] && continue
  used=$(awk -F'\t' -v p="$pkgs" '$1 == p' "$work/owned" | wc -l)
  example=$(awk -F'\t' -v p="$pkgs" '$1 == p { print "  " $2 }' "$work/owned" | head -3)
  echo "check-deps: the build used package ${pkgs//:amd64/}, which tools/install-deps.sh does not install ($used files, such as:"
  echo "$example)"
done >"$work/report"
if [ -s "$work/report" ]; then
  cat "$work/report"
  failed=1
fi
if [ -s "$work/stray" ]; then
  echo "check-deps: the build used files of no Debian package:"
  sed 's/^/  /' "$work/stray"
  failed=1
fi
[ $failed -eq 0 ] && echo "check-deps: $(wc -l <"$work/files") files used, from $(cut -f1 "$work/owned" | sort -u | wc -l) packages, all installed by tools/install-deps.sh"
exit $failed
