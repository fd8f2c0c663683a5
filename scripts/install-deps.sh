#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests and the benchmark need, and
# the Japanese locale the dialog tests run under. Run as root on Debian 12. Skips the package
# manager and the locale generator when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-translations-l10n
  libicu-dev libgtest-dev libgl-dev libxxhash-dev
  # the line comparison behind the view of a copy beside its source (header-only)
  libdtl-dev
  # the fuzz targets: clang and its libFuzzer and sanitizer runtimes (libclang_rt.fuzzer-x86_64.a)
  clang libclang-rt-14-dev
  # the stand-in D-Bus notification area of the end-to-end tests
  python3-dbus python3-gi
  # running under a virtual display, and the end-to-end tests
  xvfb xauth openbox trayer xdotool wmctrl x11-utils imagemagick xdg-utils file
  # the probe that times the window and the command line while a pass runs
  python3-xlib
  fonts-ipafont-gothic dbus dbus-x11 python3-dbusmock
  # the Wayland end-to-end test runs the program on a headless compositor
  qt6-wayland weston
  # the real panels the icon is tried on: the XEmbed systray of xfce4-panel and the
  # status-notifier host of lxqt-panel
  xfce4-panel lxqt-panel
  # the dialogs are measured under ja_JP.UTF-8 as well as C.UTF-8
  locales
  # the tests of a tray on a case-folding file system mount one of their own through FUSE
  fuse3 libfuse3-dev
  # USB sticks in the tests: FAT and exFAT images, mounted through FUSE (no vfat module here)
  fusefat exfat-fuse dosfstools exfatprogs mount
  # the end-to-end tests edit copies with real editors in a terminal multiplexer
  vim nano emacs-nox tmux
  # the benchmark compares against these
  rsync coreutils
  # the Debian package (scripts/package.sh) and the tools that check it; debootstrap makes the
  # bare system tests/package/clean_install_test.sh installs it on
  debhelper lintian desktop-file-utils appstream debootstrap
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The locales the tests need, as `locale -a` spells them once generated.
locales_needed=(ja_JP.UTF-8)

missing_locales=()
have_locale() { locale -a 2>/dev/null | grep -qix "${1%%.*}\.utf-\?8"; }
for l in "${locales_needed[@]}"; do
  have_locale "$l" || missing_locales+=("$l")
done

if [ ${#missing[@]} -eq 0 ] && [ ${#missing_locales[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Run this script as root to install what is missing:" \
       "${missing[*]:-} ${missing_locales[*]:-}" >&2
  exit 1
fi

if [ ${#missing[@]} -ne 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Debian generates the locales that /etc/locale.gen lists: list each once, uncommented, and
# let locale-gen build them.
missing_locales=()
for l in "${locales_needed[@]}"; do
  have_locale "$l" || missing_locales+=("$l")
done
if [ ${#missing_locales[@]} -ne 0 ]; then
  for l in "${missing_locales[@]}"; do
    line="$l ${l#*.}"
    if grep -qx "# *$line" /etc/locale.gen; then
      sed -i "s/^# *$line\$/$line/" /etc/locale.gen
    elif ! grep -qx "$line" /etc/locale.gen; then
      echo "$line" >>/etc/locale.gen
    fi
  done
  locale-gen >/dev/null
fi
