#!/usr/bin/env bash
# Builds Nestwick and starts it. Without a display, it first starts a virtual one (Xvfb with
# the openbox window manager and the trayer notification area) on a free display number, saves
# screenshots of it, and stops all of that again when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target nestwick

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec ./build/src/gui/app/nestwick "$@"
fi

started=()
stop_started() {
  local p
  for p in "${started[@]}"; do
    kill "$p" 2>/dev/null || true
  done
  wait 2>/dev/null || true
}
trap stop_started EXIT
program=""
# A stop asked of this script goes to the program first, which writes its edits back and
# clears the tray before the display it lives on is taken away.
stop_program() {
  [ -n "$program" ] && kill -TERM "$program" 2>/dev/null || true
}
trap stop_program INT TERM

shots=${NESTWICK_SCREENSHOTS:-/tmp/nestwick-screen}
mkdir -p "$shots"
# Xvfb takes the first free display number and writes it to the pipe.
number_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/tmp/nestwick-xvfb.log 2>&1 &
started+=($!)
for _ in $(seq 100); do
  [ -s "$number_file" ] && break
  sleep 0.1
done
[ -s "$number_file" ] || { echo "The virtual display did not start: see /tmp/nestwick-xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -d '[:space:]' <"$number_file")"
rm -f "$number_file"
openbox >/tmp/nestwick-openbox.log 2>&1 &
started+=($!)
sleep 0.5
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
  --transparent false --tint 0xcccccc >/tmp/nestwick-trayer.log 2>&1 &
started+=($!)
echo "No display was found: Nestwick runs on the virtual display $DISPLAY (Xvfb, openbox, trayer)."
echo "A screenshot of it is saved every 5 seconds as $shots/screen.png;"
echo "drive it with xdotool, for example: DISPLAY=$DISPLAY xdotool search --name Nestwick"
( while sleep 5; do import -display "$DISPLAY" -window root "$shots/screen.png" 2>/dev/null || true; done ) &
started+=($!)

# Not exec: once the program ends, what was started for it is stopped.
./build/src/gui/app/nestwick "$@" &
program=$!
status=0
while true; do
  wait "$program" && status=0 || status=$?
  # A wait cut short by a signal returns above 128 while the program still runs.
  kill -0 "$program" 2>/dev/null || break
done
exit "$status"
