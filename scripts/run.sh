#!/usr/bin/env bash
# Builds Nestwick and starts it. Without a display, it first starts a virtual one (Xvfb with
# the openbox window manager and the trayer notification area) and saves screenshots of it.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target nestwick

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shots=${NESTWICK_SCREENSHOTS:-/tmp/nestwick-screen}
  mkdir -p "$shots"
  Xvfb :77 -screen 0 1024x768x24 -nolisten tcp >/tmp/nestwick-xvfb.log 2>&1 &
  export DISPLAY=:77
  sleep 1
  openbox >/tmp/nestwick-openbox.log 2>&1 &
  sleep 0.5
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0xcccccc >/tmp/nestwick-trayer.log 2>&1 &
  echo "No display was found: Nestwick runs on the virtual display $DISPLAY (Xvfb, openbox, trayer)."
  echo "A screenshot of it is saved every 5 seconds as $shots/screen.png;"
  echo "drive it with xdotool, for example: DISPLAY=$DISPLAY xdotool search --name Nestwick"
  ( while sleep 5; do import -display "$DISPLAY" -window root "$shots/screen.png" 2>/dev/null || true; done ) &
fi

exec ./build/src/app/nestwick
