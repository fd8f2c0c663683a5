#!/usr/bin/env bash
# With WriteBackOnSave=1 a copy saved while the program sits hidden in the notification area
# reaches its source by itself, once for a burst of saves, also when the editor writes a new
# file and renames it over the copy; a save made just before the program was killed reaches its
# source after the next start, as any save does, without a pass asked for by hand.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; ini="$XDG_CONFIG_HOME/nestwick.ini"
mkdir -p "$sources" "$tray"
echo "plan v1" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"
printf '[Update]\nWriteBackOnSave=1\n' >>"$ini"

"$E2E_BINARY" >"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
e2e_wait_for "the copy" '[ -f "$tray/Work/plan.txt" ]'

for v in 2 3 4; do
  echo "plan v$v" >"$tray/Work/.plan.txt.new"
  mv "$tray/Work/.plan.txt.new" "$tray/Work/plan.txt"
  sleep 0.3
done
e2e_wait_for "the save to reach the source" '[ "$(cat "$sources/plan.txt")" = "plan v4" ]'
[ "$(cat "$sources/plan.txt.bak")" = "plan v1" ] || e2e_fail "the backup is not the first version: one write-back for the burst"
[ -z "$(e2e_visible_windows)" ] || e2e_fail "the window came up for the write-back"

# Saved, and the program killed before the save has settled.
echo "plan v5" >"$tray/Work/plan.txt"
sleep 0.2
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true

"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the icon of the new start" '[ -n "$(e2e_icon)" ]'
e2e_wait_quietly 20 '[ "$(cat "$sources/plan.txt")" = "plan v5" ]' ||
  e2e_fail "the save made before the kill is still only in the copy ($("$E2E_BINARY" --status | cut -f1))"

kill -TERM "$pid"
wait "$pid" || e2e_fail "exit code $? after SIGTERM"
echo "write-back on save: all checks passed"
