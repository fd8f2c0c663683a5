#!/usr/bin/env bash
# Before the system sleeps, edits are written back: a stand-in logind on a private system
# bus announces sleep; the program runs a pass while it stays hidden, lets go of its delay
# lock, and takes it again on resume.
. "$(dirname "$0")/session.sh"
e2e_start_display

# A private bus stands in for the system bus. The stand-in runs on the Debian interpreter,
# which has the python3-dbusmock package, whatever python3 comes first on PATH.
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$E2E_HOME/bus.address" 4>"$E2E_HOME/bus.pid"
e2e_pids+=("$(cat "$E2E_HOME/bus.pid")")
export DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$E2E_HOME/bus.address")
/usr/bin/python3 -m dbusmock --system --template logind >"$E2E_HOME/logind.log" 2>&1 &
e2e_pids+=($!)

logind() {
  /usr/bin/python3 - "$@" <<'PY'
import sys, dbus
bus = dbus.SystemBus()
manager = bus.get_object('org.freedesktop.login1', '/org/freedesktop/login1')
if sys.argv[1] == 'inhibitors':
    for what, who, why, mode, uid, pid in manager.ListInhibitors(dbus_interface='org.freedesktop.login1.Manager'):
        print(f"{what} {who} {mode}")
else:
    manager.EmitSignal('org.freedesktop.login1.Manager', 'PrepareForSleep', 'b',
                       [sys.argv[1] == 'sleep'], dbus_interface='org.freedesktop.DBus.Mock')
PY
}
e2e_wait_for "the stand-in logind" 'logind inhibitors'

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; ini="$XDG_CONFIG_HOME/nestwick.ini"
mkdir -p "$sources" "$tray"
echo "plan v1" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"

"$E2E_BINARY" >"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
e2e_wait_for "the delay lock" '[ "$(logind inhibitors)" = "sleep Nestwick delay" ]'

echo "plan v2" >"$tray/Work/plan.txt"
touch -d '+10 seconds' "$tray/Work/plan.txt"
logind sleep
e2e_wait_for "the pass before sleep" '[ "$(cat "$sources/plan.txt")" = "plan v2" ]'
e2e_wait_for "the lock to be let go" '[ -z "$(logind inhibitors)" ]'
[ -z "$(e2e_visible_windows)" ] || e2e_fail "the window came up for the sleep pass"
e2e_screenshot suspend-after-pass

logind resume
e2e_wait_for "the lock to be taken again" '[ "$(logind inhibitors)" = "sleep Nestwick delay" ]'

kill -TERM "$pid"
wait "$pid" || e2e_fail "exit code $? after SIGTERM"
echo "suspend: all checks passed"
