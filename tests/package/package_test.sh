#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built, as Debian's tools and a user who
# installs it see it: lintian finds no error or warning, the desktop entry and the AppStream
# file validate, the files the desktop and the shell look for are in it, every library the
# program links to comes from a package it depends on, the program runs, and (as root, where no
# nestwick package is installed yet) it installs, runs from /usr/bin and purges leaving nothing
# under /usr or /etc.
set -euo pipefail
deb=${1:?the nestwick_*.deb to check}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/nestwick-package-XXXXXX")
installed=""
clean_up() {
  [ -z "$installed" ] || dpkg --purge nestwick >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap clean_up EXIT

version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
# The packages it depends on, one a line, without versions or alternatives after the first.
depends_names=$(tr ',' '\n' <<<"$depends" | sed 's/|.*//; s/^ *//; s/[ (].*//')

# Lintian's informational notes are printed, not failed on; it says when it runs as root.
lintian_status=0
lintian --fail-on error,warning --display-info "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v 'running with root privileges' "$work/lintian" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/nestwick usr/share/applications/nestwick.desktop \
         usr/share/metainfo/org.example.nestwick.metainfo.xml usr/share/man/man1/nestwick.1.gz \
         usr/share/bash-completion/completions/nestwick usr/share/icons/hicolor/scalable/apps/nestwick.svg \
         usr/share/icons/hicolor/{16x16,32x32,48x48}/apps/nestwick.png usr/share/doc/nestwick/copyright; do
  [ -e "$root/$f" ] || fail "the package has no /$f"
done

desktop-file-validate "$root/usr/share/applications/nestwick.desktop" || fail "desktop-file-validate"
# --no-net: the file names no web address, and a CI machine may reach none.
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.nestwick.metainfo.xml" ||
  fail "appstreamcli validate"
# The same file among the others: its launchable desktop entry is there too.
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree"

# Every library the program links to belongs to a package that it depends on by name.
owner_of() { # the package of a library as ldd found it; /lib is a link to /usr/lib
  local p
  for p in "$1" "/usr$1" "$(realpath "$1")"; do
    dpkg-query -S "$p" 2>/dev/null | head -n1 | cut -d: -f1 | grep . && return
  done
  return 0
}
binary="$root/usr/bin/nestwick"
needed=$(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
[ -n "$needed" ] || fail "objdump names no library the program links to"
for library in $needed; do
  path=$(ldd "$binary" | awk -v l="$library" '$1 == l && $3 ~ /^\// { print $3 }')
  owner=$([ -z "$path" ] || owner_of "$path")
  if [ -z "$owner" ]; then
    fail "$library (${path:-not found}) belongs to no package"
  elif ! grep -qxF "$owner" <<<"$depends_names"; then
    fail "$library comes from $owner, which is not among the dependencies: $depends"
  fi
done
# The program loads Qt's own Japanese texts, which no library link names.
grep -qxF qt6-translations-l10n <<<"$depends_names" ||
  fail "qt6-translations-l10n is not among the dependencies: $depends"

printed=$("$binary" --version) || fail "the packaged program's --version failed"
[ "$printed" = "Nestwick $version" ] || fail "the packaged program prints '$printed' for version $version"

if [ "$(id -u)" -ne 0 ]; then
  echo "package: install and removal not tried (not root)"
elif dpkg-query -W -f='${Status}' nestwick 2>/dev/null | grep -q 'ok installed'; then
  echo "package: install and removal not tried (a nestwick package is installed already)"
else
  # Every path under /usr and /etc before the install, to compare with what the purge leaves.
  find /usr /etc -xdev 2>/dev/null | sort >"$work/before"
  installed=yes
  dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
  [ "$(/usr/bin/nestwick --version)" = "Nestwick $version" ] || fail "/usr/bin/nestwick --version"
  [ "$(command -v nestwick)" = /usr/bin/nestwick ] || fail "nestwick is not /usr/bin/nestwick on PATH"
  dpkg --purge nestwick >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
  installed=""
  find /usr /etc -xdev 2>/dev/null | sort >"$work/after"
  left=$(comm -13 "$work/before" "$work/after")
  [ -z "$left" ] || fail "the purge left behind: $left"
  [ "$failed" -ne 0 ] || echo "package: installed, ran /usr/bin/nestwick --version, purged without a trace"
fi

[ "$failed" -eq 0 ] && echo "package: $deb passes lintian, desktop-file-validate and appstreamcli validate"
exit "$failed"
