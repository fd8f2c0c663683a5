#!/usr/bin/env bash
# On a Wayland desktop: the program starts under a headless compositor and fills its tray, a
# second start reaches the first and exits 0, --update writes an edit back, and SIGTERM
# writes back, clears the tray and ends the program with 0.
. "$(dirname "$0")/session.sh"
e2e_start_wayland

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; ini="$XDG_CONFIG_HOME/nestwick.ini"
mkdir -p "$sources" "$tray"
echo "plan v1" >"$sources/plan.txt"
echo "notes v1" >"$sources/notes.txt"
e2e_settings "$tray" "$sources/plan.txt" "$sources/notes.txt"

"$E2E_BINARY" >"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the copies" '[ -f "$tray/Work/plan.txt" ] && [ -f "$tray/Work/notes.txt" ]'
grep -q "wayland" <(tr '\0' '\n' </proc/$pid/environ) || e2e_fail "the program did not run on Wayland"

"$E2E_BINARY" >>"$E2E_HOME/second.log" 2>&1 || e2e_fail "a second start exited with $?"
[ "$(e2e_instances)" -eq 1 ] || e2e_fail "the second start kept running"

echo "plan v2" >"$tray/Work/plan.txt"
touch -d '-5 seconds' "$tray/Work/plan.txt" # settled: no save goes on
"$E2E_BINARY" --update >"$E2E_HOME/update.out" 2>&1 || e2e_fail "--update exited with $?: $(cat "$E2E_HOME/update.out")"
[ "$(cat "$sources/plan.txt")" = "plan v2" ] || e2e_fail "--update did not write the edit back"
[ "$(cat "$sources/plan.txt.bak")" = "plan v1" ] || e2e_fail "no backup of the source before --update"

echo "notes v2" >"$tray/Work/notes.txt"
touch -d '+10 seconds' "$tray/Work/notes.txt"
kill -TERM "$pid"
wait "$pid" || e2e_fail "exit code $? after SIGTERM"
[ "$(cat "$sources/notes.txt")" = "notes v2" ] || e2e_fail "SIGTERM did not write the edit back"
[ -z "$(ls -A "$tray")" ] || e2e_fail "the tray was not cleared: $(ls -R "$tray")"
echo "wayland: all checks passed"
