#!/usr/bin/env bash
# Installs every Debian package the build, the program, the tests and the benchmark need.
# Run as root on Debian 12. Skips the package manager when everything is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-translations-l10n
  libicu-dev libgtest-dev libgl-dev
  # running under a virtual display, and the end-to-end tests
  xvfb xauth openbox trayer xdotool wmctrl x11-utils imagemagick xdg-utils file
  fonts-ipafont-gothic dbus dbus-x11 python3-dbusmock
  # the benchmark compares against these
  rsync coreutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "These packages are missing; run this script as root to install them: ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
