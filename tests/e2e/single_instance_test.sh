#!/usr/bin/env bash
# One instance per user: a second start brings the first's window up and exits 0, two starts
# at the same instant leave exactly one running, a killed instance does not block the next
# start, and closing the window ends the program with 0. One instance per settings file: a
# start that meets another machine's lock beside the settings file changes nothing.
. "$(dirname "$0")/session.sh"
e2e_start_display

start() { "$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & }

# First start: one window titled "Nestwick".
start; first=$!
e2e_wait_for "the main window" '[ -n "$(e2e_visible_windows)" ]'
window=$(e2e_visible_windows | head -n1)
e2e_screenshot single-instance-first-start

# Second start while the first is minimized: it exits 0 and the first's window comes back.
settings_before=$(ls -l --time-style=full-iso "$XDG_CONFIG_HOME"; cat "$XDG_CONFIG_HOME"/* 2>/dev/null)
xdotool windowminimize --sync "$window"
e2e_wait_for "the window to be minimized" '[ -z "$(e2e_visible_windows)" ]'
"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 || e2e_fail "second start exited with $?"
e2e_wait_for "the first window to come back" '[ -n "$(e2e_visible_windows)" ]'
e2e_wait_for "the second start to end" '[ "$(e2e_instances)" -eq 1 ]'

[ "$(e2e_windows | wc -l)" -eq 1 ] || e2e_fail "the second start made a window"
e2e_screenshot single-instance-second-start

# The second start never touched the settings.
settings_after=$(ls -l --time-style=full-iso "$XDG_CONFIG_HOME"; cat "$XDG_CONFIG_HOME"/* 2>/dev/null)
[ "$settings_before" = "$settings_after" ] || e2e_fail "the second start changed the settings"

# Killed with SIGKILL: its lock and socket stay behind, and the next start runs all the same.
kill -KILL "$first"; wait "$first" 2>/dev/null || true
e2e_wait_for "the window to go" '[ -z "$(e2e_windows)" ]'
ls "$XDG_RUNTIME_DIR"/Nestwick.lock >/dev/null || e2e_fail "no lock was left to test with"

# Two starts at the same instant: exactly one keeps running, the other exits 0.
start; a=$!
start; b=$!
e2e_wait_for "a main window after the kill" '[ -n "$(e2e_visible_windows)" ]'
e2e_wait_for "exactly one instance after two simultaneous starts" '[ "$(e2e_instances)" -eq 1 ]'
sleep 1
[ "$(e2e_instances)" -eq 1 ] || e2e_fail "$(e2e_instances) instances run after two simultaneous starts"
if ! kill -0 "$a" 2>/dev/null; then loser=$a; winner=$b; else loser=$b; winner=$a; fi
wait "$loser"; code=$?
[ "$code" -eq 0 ] || e2e_fail "the start that lost exited with $code"

# Closing the window ends the program with 0 and frees the lock.
window=$(e2e_visible_windows | head -n1)
wmctrl -i -c "$window"
wait "$winner"; code=$?
[ "$code" -eq 0 ] || e2e_fail "closing exited with $code"
[ "$(e2e_instances)" -eq 0 ] || e2e_fail "the program still runs after closing"

# Another machine with the same home folder runs the program: its lock stands beside the
# settings file, and this machine's runtime folder knows nothing of it. The start says so in
# a box, fills, clears and writes nothing, shows no window or icon, and exits 0.
sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; ini="$XDG_CONFIG_HOME/nestwick.ini"
mkdir -p "$sources" "$tray"
echo "plan" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"
printf '4242\nnestwick\nother-%s\n0123456789abcdef0123456789abcdef\nfedcba98-7654-3210-fedc-ba9876543210\n' \
  "$(hostname)" >"$ini.lock"
state() { ls -lR --time-style=full-iso "$XDG_CONFIG_HOME" "$tray"; cat "$ini" "$ini.lock"; }
before=$(state)
"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & other=$!
e2e_wait_for "the box about the settings in use" '[ -n "$(e2e_visible_windows)" ]'
sleep 1
e2e_screenshot single-instance-settings-in-use
[ "$(e2e_windows | wc -l)" -eq 1 ] || e2e_fail "more than the box came up"
[ -z "$(e2e_icon)" ] || e2e_fail "an icon came up"
xdotool windowactivate --sync "$(e2e_visible_windows | head -n1)" key Return
wait "$other"; code=$?
[ "$code" -eq 0 ] || e2e_fail "the start beside another machine's lock exited with $code"
[ "$(state)" = "$before" ] || e2e_fail "the start beside another machine's lock changed something"

echo "single instance: all checks passed"
