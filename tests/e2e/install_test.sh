#!/usr/bin/env bash
# cmake --install puts the program, its desktop entry, icons, AppStream file, manual page and
# bash completion in the standard places.
set -euo pipefail
build=${1:?build folder}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/nestwick-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/nestwick share/applications/nestwick.desktop \
         share/icons/hicolor/scalable/apps/nestwick.svg \
         share/icons/hicolor/16x16/apps/nestwick.png share/icons/hicolor/32x32/apps/nestwick.png \
         share/icons/hicolor/48x48/apps/nestwick.png share/metainfo/org.example.nestwick.metainfo.xml \
         share/man/man1/nestwick.1 share/bash-completion/completions/nestwick; do
  [ -e "$prefix/$f" ] || { echo "FAIL: $f was not installed"; exit 1; }
done
[ -x "$prefix/bin/nestwick" ] || { echo "FAIL: the program is not executable"; exit 1; }
grep -qx 'Exec=nestwick' "$prefix/share/applications/nestwick.desktop"
grep -qx 'Icon=nestwick' "$prefix/share/applications/nestwick.desktop"
echo "install: all files in place"
