#!/usr/bin/env bash
# What comes while a box of a start is on screen, and two --quit at once:
# - --status, --update and a second start while the start's box about its problems is up each
#   say at once that they wait, and are served once the box is closed;
# - SIGTERM or SIGHUP while that box is up ends the program cleanly: the box goes, the copies
#   are written back and cleared, the process ends with 0, and nothing half-dead stays behind;
# - a second start and --status while a start's box says that the settings file is in use
#   elsewhere say that they wait; once the box is closed, --status hears that nothing runs and
#   the second start looks for itself (and, the file still being in use, says so in its box);
# - two --quit at once both return once the program has ended, with the same exit code.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; ini="$XDG_CONFIG_HOME/nestwick.ini"
mkdir -p "$sources" "$tray"
echo "plan" >"$sources/plan.txt"
waiting="Nestwickで実行中の操作が終わるのを待っています。"

start() { "$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & pid=$!; }
# ask NAME ARGS...: runs the program with ARGS in the background; its output goes to NAME.out
# and NAME.err, its exit code to NAME.code once it ends.
ask() {
  local name=$1; shift
  ( code=0; "$E2E_BINARY" "$@" >"$E2E_HOME/$name.out" 2>"$E2E_HOME/$name.err" || code=$?
    echo "$code" >"$E2E_HOME/$name.code" ) &
}
code_of() { cat "$E2E_HOME/$1.code" 2>/dev/null; }
said() { grep -qF -- "$2" "$E2E_HOME/$1.err" 2>/dev/null; }
# The box of a start, on screen with (or without) the main window.
wait_box() { e2e_wait_for "the start's box" "[ \"\$(e2e_visible_windows | wc -l)\" -ge $1 ]"; sleep 0.3; }
close_box() { xdotool windowactivate --sync "$(xdotool getactivewindow)" key Return; }
wait_gone() {
  e2e_wait_for "the instance to end" '! kill -0 "$pid" 2>/dev/null' 30
  wait "$pid"; local code=$?
  [ "$code" -eq 0 ] || e2e_fail "the instance exited with $code"
  e2e_wait_quietly 5 '[ "$(e2e_instances)" -eq 0 ]' || e2e_fail "an instance is still running: $(pgrep -af -- "^$E2E_BINARY")"
}

# ----- The start's box about its problems ----------------------------------------------------
# A second file whose source is missing: the start fills the rest and tells of it in a box.
e2e_settings "$tray" "$sources/plan.txt" "$sources/gone.txt"
start
wait_box 2
e2e_screenshot boxes-start-problems
ask status --status
ask update --update
ask second
for name in status update second; do
  e2e_wait_for "$name to say that it waits" "said $name '$waiting'" 15
  [ -z "$(code_of "$name")" ] || e2e_fail "$name ended while the box was up: $(cat "$E2E_HOME/$name.err")"
done
close_box
for name in status update second; do
  e2e_wait_for "$name to be served" "[ -n \"\$(code_of $name)\" ]" 30
done
[ "$(code_of status)" -eq 0 ] || e2e_fail "--status exited with $(code_of status)"
grep -q "plan.txt" "$E2E_HOME/status.out" || e2e_fail "--status listed: $(cat "$E2E_HOME/status.out")"
# A source that was never there has no copy either: nothing for the pass to tell.
[ "$(code_of update)" -eq 0 ] || e2e_fail "--update exited with $(code_of update): $(cat "$E2E_HOME/update.err")"
[ "$(code_of second)" -eq 0 ] || e2e_fail "the second start exited with $(code_of second)"
e2e_wait_for "one instance after the second start" '[ "$(e2e_instances)" -eq 1 ]'
ask quit --quit
e2e_wait_for "--quit" '[ -n "$(code_of quit)" ]' 30
wait_gone

# ----- A signal while that box is up ------------------------------------------------------------
for signal in TERM HUP; do
  rm -f "$E2E_HOME"/*.code
  start
  wait_box 2
  echo "plan, edited" >"$tray/Work/plan.txt"
  touch -d '+20 seconds' "$tray/Work/plan.txt"
  kill -"$signal" "$pid"
  wait_gone
  [ "$(cat "$sources/plan.txt")" = "plan, edited" ] || e2e_fail "SIG$signal during the box did not write the edit back"
  [ ! -e "$tray/Work/plan.txt" ] || e2e_fail "SIG$signal during the box left the copy"
  [ -z "$(e2e_visible_windows)" ] || e2e_fail "a window stayed after SIG$signal"
  ask after --status
  e2e_wait_for "--status after SIG$signal" '[ -n "$(code_of after)" ]' 15
  [ "$(code_of after)" -eq 3 ] || e2e_fail "--status after SIG$signal exited with $(code_of after): $(cat "$E2E_HOME/after.err")"
  echo "plan" >"$sources/plan.txt"
done

# ----- The box of a start that finds the settings file in use elsewhere ---------------------------
rm -f "$E2E_HOME"/*.code
e2e_settings "$tray" "$sources/plan.txt"
printf '4242\nnestwick\nother-%s\n0123456789abcdef0123456789abcdef\nfedcba98-7654-3210-fedc-ba9876543210\n' \
  "$(hostname)" >"$ini.lock"
start
wait_box 1
ask status --status
ask second
for name in status second; do
  e2e_wait_for "$name to say that it waits" "said $name '$waiting'" 15
  [ -z "$(code_of "$name")" ] || e2e_fail "$name ended while the box was up"
done
close_box
e2e_wait_for "the first start to end" '! kill -0 "$pid" 2>/dev/null' 30
wait "$pid" || e2e_fail "the start beside another machine's lock exited with $?"
e2e_wait_for "--status to be answered" '[ -n "$(code_of status)" ]' 15
[ "$(code_of status)" -eq 3 ] || e2e_fail "--status after the box exited with $(code_of status)"
said status "Nestwickは起動していません。" || e2e_fail "--status after the box said: $(cat "$E2E_HOME/status.err")"
# The second start runs for itself now, and meets the same lock: its own box says so.
e2e_wait_for "the second start's own box" '[ "$(e2e_visible_windows | wc -l)" -ge 1 ]' 30
[ -z "$(code_of second)" ] || e2e_fail "the second start ended without its own box"
close_box
e2e_wait_for "the second start to end" '[ -n "$(code_of second)" ]' 15
[ "$(code_of second)" -eq 0 ] || e2e_fail "the second start exited with $(code_of second)"
rm -f "$ini.lock"

# ----- Two --quit at once -------------------------------------------------------------------------
rm -f "$E2E_HOME"/*.code
start
e2e_wait_for "the copy" '[ -f "$tray/Work/plan.txt" ] && "$E2E_BINARY" --status >/dev/null 2>&1'
echo "plan, edited again" >"$tray/Work/plan.txt"
ask quit1 --quit
ask quit2 --quit
# Each returns once the instance has given up its lock, which it does last; the process is
# gone a moment later.
for name in quit1 quit2; do
  e2e_wait_for "$name to return" "[ -n \"\$(code_of $name)\" ]" 30
  e2e_wait_quietly 2 '[ "$(e2e_instances)" -eq 0 ]' || e2e_fail "$name returned while the program still ran"
done
[ "$(code_of quit1)" -eq "$(code_of quit2)" ] || e2e_fail "the two --quit exited with $(code_of quit1) and $(code_of quit2)"
[ "$(code_of quit1)" -eq 0 ] || e2e_fail "--quit exited with $(code_of quit1): $(cat "$E2E_HOME/quit1.err" "$E2E_HOME/quit2.err")"
wait_gone
[ "$(cat "$sources/plan.txt")" = "plan, edited again" ] || e2e_fail "the quits did not write the edit back"

echo "boxes and signals: all checks passed"
