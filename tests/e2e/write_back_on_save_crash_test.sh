#!/usr/bin/env bash
# With WriteBackOnSave=1 a save made just before the program was killed reaches its source
# after the next start by itself, as any save does, without a pass asked for by hand.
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

# Saved, and the program killed before the save has settled.
echo "plan v2" >"$tray/Work/plan.txt"
sleep 0.2
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true

"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the icon of the new start" '[ -n "$(e2e_icon)" ]'
e2e_wait_quietly 20 '[ "$(cat "$sources/plan.txt")" = "plan v2" ]' ||
  e2e_fail "the save made before the kill is still only in the copy ($("$E2E_BINARY" --status | cut -f1))"

kill -TERM "$pid"
wait "$pid" || e2e_fail "exit code $? after SIGTERM"
echo "write-back on save after a kill: all checks passed"
