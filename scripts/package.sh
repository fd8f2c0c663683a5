#!/usr/bin/env bash
# Builds the Debian package build-deb/nestwick_<version>_<arch>.deb (and its debug symbols,
# nestwick-dbgsym_*.deb) with Debian's own tools from debian/: dpkg-buildpackage and debhelper
# build the program with Debian's compiler flags, strip it, compress the manual page and the
# changelog, and work out the libraries it needs. The build runs in a copy of the tracked
# sources under build-deb/, so nothing is written into the work tree.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

# The version lives in CMakeLists.txt; the package's changelog and the AppStream release list
# must name it too, or the package would carry another version than the program prints.
version=$(sed -n 's/^project(nestwick VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project VERSION in CMakeLists.txt"
changelog_version=$(dpkg-parsechangelog -S Version)
[ "$changelog_version" = "$version" ] ||
  fail "debian/changelog is at $changelog_version, CMakeLists.txt at $version: add an entry for $version to debian/changelog"
grep -q "<release version=\"$version\"" resources/org.example.nestwick.metainfo.xml ||
  fail "resources/org.example.nestwick.metainfo.xml has no <release version=\"$version\">: add one"

out=build-deb
# Only what this script makes: build-deb/ may hold other things.
rm -rf --one-file-system "$out/source" "$out"/nestwick[_-]* "$out/build.log"
mkdir -p "$out/source"
# Tracked and new files, as git sees them (a file deleted but not yet committed stays out).
git ls-files -z --cached --others --exclude-standard --deduplicate |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$out/source"

# dpkg-buildpackage leaves the packages beside the source folder, that is in build-deb/.
(cd "$out/source" && DEB_BUILD_OPTIONS="parallel=$(nproc)" dpkg-buildpackage -b --no-sign >../build.log 2>&1) ||
  { tail -n 40 "$out/build.log" >&2; fail "the package build failed: see $out/build.log"; }
rm -rf --one-file-system "$out/source"
# Warnings stay at zero here too: Debian's flags (_FORTIFY_SOURCE, -fstack-protector-strong) let
# the compiler see more, and dpkg-shlibdeps warns of libraries linked for nothing.
if grep -q 'warning:' "$out/build.log"; then
  grep 'warning:' "$out/build.log" >&2
  fail "the package build warned: see $out/build.log"
fi

deb="$out/nestwick_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
[ -f "$deb" ] || fail "$deb was not made: see $out/build.log"
echo "$deb"
