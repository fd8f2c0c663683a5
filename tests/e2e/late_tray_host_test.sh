#!/usr/bin/env bash
# Without a notification area the window stays on screen, even with a filled tray, and the
# program stays usable; a tray host that turns up later gets the icon.
. "$(dirname "$0")/session.sh"
e2e_start_display --no-tray-host

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"
mkdir -p "$sources" "$tray"
echo "plan" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"

"$E2E_BINARY" >"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the window without a tray host" '[ -n "$(e2e_visible_windows)" ]'
[ -f "$tray/Work/plan.txt" ] || e2e_fail "the tray was not filled"
[ -z "$(e2e_icon)" ] || e2e_fail "an icon without a tray host"
e2e_screenshot late-tray-host-before

e2e_start_tray_host
e2e_wait_for "the icon in the late tray host" '[ -n "$(e2e_icon)" ]' 20
sleep 0.5
e2e_screenshot late-tray-host-after

wmctrl -i -c "$(e2e_visible_windows | head -n1)"
wait "$pid" || e2e_fail "exit code $?"
[ ! -e "$tray/Work" ] || e2e_fail "the sub-folder stayed after closing"
echo "late tray host: all checks passed"
