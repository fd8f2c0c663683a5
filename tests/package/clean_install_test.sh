#!/usr/bin/env bash
# Installs the package with apt-get on a fresh Debian 12 without the build's packages (a
# minimal system made by debootstrap in a folder), runs the program from /usr/bin there, and
# purges it again with the packages it brought in; then does it again and finds every path
# under /usr and /etc as it was before. Run as root, with the Debian archive in reach; it takes
# a few minutes and fetches about 150 MB, so CI leaves it out (tests/package/package_test.sh
# installs and purges on the build machine instead).
#
#   tests/package/clean_install_test.sh build-deb/nestwick_<version>_<arch>.deb [FOLDER]
#
# FOLDER (default build-chroot/bookworm in the source tree) holds the minimal system;
# FOLDER.tar keeps it bare for the next run, FOLDER.apt-cache the packages fetched.
set -euo pipefail
deb=$(realpath "${1:?the nestwick_*.deb to install}")
root=$(realpath -m "${2:-$(dirname "$0")/../../build-chroot/bookworm}")
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

[ "$(id -u)" -eq 0 ] || { echo "Run this as root: debootstrap and chroot need it." >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "debootstrap is missing: run scripts/install-deps.sh" >&2; exit 1; }

# The host's /proc, /sys and /dev are mounted inside while it runs: never delete a folder that
# still has something mounted below it (a run that was killed before it could unmount).
if grep -q " ${root}/" /proc/mounts; then
  echo "Something is still mounted below $root: unmount it first (grep $root /proc/mounts)." >&2
  exit 1
fi

# The bare system is made once and kept as a tar file beside FOLDER; every run starts from it,
# with the packages apt-get fetched kept in a cache folder beside it too.
mkdir -p "$(dirname "$root")"
if [ ! -f "$root.tar" ]; then
  rm -rf --one-file-system "$root"
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -n 20 "$root.log" >&2; exit 1; }
  cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
  tar -C "$root" -cf "$root.tar" .
fi
rm -rf --one-file-system "$root"
mkdir -p "$root" "$root.apt-cache/partial"
tar -C "$root" -xf "$root.tar"

mounted=()
clean_up() {
  local m
  for ((m = ${#mounted[@]} - 1; m >= 0; m--)); do umount "${mounted[m]}" 2>/dev/null || true; done
  rm -f "$root/tmp/nestwick.deb"
}
trap clean_up EXIT
for m in proc sys dev; do
  mount --bind "/$m" "$root/$m"
  mounted+=("$root/$m")
done
mount --bind "$root.apt-cache" "$root/var/cache/apt/archives"
mounted+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/nestwick.deb"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

in_root apt-get update -qq
# Nothing of the build is there: no compiler, no CMake, no Qt headers.
for p in g++ cmake qt6-base-dev libicu-dev; do
  ! in_root dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed ||
    fail "$p is installed in the clean system"
done

version=$(dpkg-deb -f "$deb" Version)
snapshot() { in_root find /usr /etc -xdev | sort; }
# One install and purge: the program runs from /usr/bin with what apt-get brought in, and what
# the package itself listed is gone afterwards (folders other packages hold stay).
round() {
  in_root apt-get install -y -qq /tmp/nestwick.deb >"$root.install.log" 2>&1 ||
    { tail -n 20 "$root.install.log"; fail "apt-get install ./$(basename "$deb")"; return; }
  printed=$(in_root /usr/bin/nestwick --version 2>&1) || fail "/usr/bin/nestwick --version: $printed"
  [ "$printed" = "Nestwick $version" ] || fail "/usr/bin/nestwick --version printed '$printed'"
  in_root /usr/bin/nestwick --help >/dev/null || fail "/usr/bin/nestwick --help"
  # Qt's Japanese texts came with it: the program loads them from Qt's translations folder.
  [ -e "$root/usr/share/qt6/translations/qtbase_ja.qm" ] || fail "qtbase_ja.qm was not installed"
  in_root dpkg -L nestwick >"$root.files"
  in_root apt-get purge -y -qq --autoremove nestwick >"$root.remove.log" 2>&1 ||
    { tail -n 20 "$root.remove.log"; fail "apt-get purge --autoremove nestwick"; return; }
  local f
  while IFS= read -r f; do
    [ "$f" != /. ] || continue
    if [ -d "$root$f" ] && [ ! -L "$root$f" ]; then
      in_root dpkg-query -S "$f" >/dev/null 2>&1 || fail "$f was left behind"
    elif [ -e "$root$f" ] || [ -L "$root$f" ]; then
      fail "$f was left behind"
    fi
  done <"$root.files"
}

# The first round installs onto the bare system. The purge's --autoremove takes away what came
# only for the program; what the base system itself recommends (apt's ca-certificates, say)
# stays, so the second round, from there, must leave every path as it found it.
installed_packages() { awk '/^Package:/ { p = $2 } /^Status: install ok installed/ { print p }' | sort; }
round
echo "clean install: apt-get installed $(grep -c '^Unpacking' "$root.install.log" || true) packages, /usr/bin/nestwick --version ran"
kept=$(comm -13 <(tar -xOf "$root.tar" ./var/lib/dpkg/status | installed_packages) \
                 <(installed_packages <"$root/var/lib/dpkg/status") | tr '\n' ' ')
echo "clean install: the purge took away what came for it; still there, as the bare system recommends them: ${kept:-nothing}"
snapshot >"$root.before"
round
snapshot >"$root.after"
left=$(comm -3 "$root.before" "$root.after")
[ -z "$left" ] || fail "the second install and purge changed these paths: $left"
[ "$failed" -eq 0 ] &&
  echo "clean install: apt-get installed $(basename "$deb") on a minimal Debian 12, /usr/bin/nestwick ran, the purge left nothing"
exit "$failed"
