#!/usr/bin/env bash
# The command line: --help and --version need no display, lock or settings; --update,
# --status and --quit ask the running instance and never start one (3 when none runs); a bad
# option says what was wrong and where the usage is, and exits 2; a start without a display
# says so and exits 1. Against a running instance: --update writes an edit
# back and names a file it could not write back (1), --status lists each file's state, --show
# brings the window up, and --quit returns once the tray is cleared and the program has ended.
. "$(dirname "$0")/session.sh"

sources="$E2E_HOME/sources"; locked="$E2E_HOME/locked"; tray="$E2E_HOME/tray"
ini="$XDG_CONFIG_HOME/nestwick.ini"

# A folder the program cannot write into, for root as well: root passes by the mode bits, not
# by the immutable attribute. Made writable again however the test ends.
lock_folder() {
  if [ "$(id -u)" -ne 0 ]; then chmod 555 "$1"; else chattr +i "$1"; fi
}
unlock_folder() {
  if [ "$(id -u)" -ne 0 ]; then chmod 755 "$1"; else chattr -i "$1"; fi
}
trap 'code=$?; unlock_folder "$locked" 2>/dev/null || true; (exit $code); e2e_cleanup' EXIT

# cli EXPECTED ARGS...: runs the program with ARGS; its output lands in $out and $err.
cli() {
  local expected=$1; shift
  local code=0
  "$E2E_BINARY" "$@" >"$E2E_HOME/out" 2>"$E2E_HOME/err" || code=$?
  out=$(cat "$E2E_HOME/out"); err=$(cat "$E2E_HOME/err")
  [ "$code" -eq "$expected" ] || e2e_fail "nestwick $* exited with $code, not $expected; it said: $out $err"
}
contains() { [[ "$1" == *"$2"* ]]; }

# ----- No display and no instance ---------------------------------------------------------
(
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  cli 0 --help
  contains "$out" "使い方: nestwick" || e2e_fail "--help printed: $out"
  for option in --update --status --show --quit --version; do
    contains "$out" "$option" || e2e_fail "--help does not name $option"
  done
  [ -z "$err" ] || e2e_fail "--help wrote to standard error: $err"
  cli 0 -h
  cli 0 --version
  [[ "$out" =~ ^Nestwick\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || e2e_fail "--version printed: $out"

  cli 2 --frobnicate
  contains "$err" "「--frobnicate」は使用できないオプションです。" || e2e_fail "a bad option said: $err"
  contains "$err" "nestwick --help" || e2e_fail "a bad option gave no hint to --help"
  ! contains "$err" "使い方: nestwick" || e2e_fail "a bad option printed the whole usage"
  [ -z "$out" ] || e2e_fail "a bad option wrote to standard output: $out"
  cli 2 --update --quit
  cli 2 stray-argument

  for option in --update --status --quit; do
    cli 3 "$option"
    [ "$err" = "Nestwickは起動していません。" ] || e2e_fail "$option without an instance said: $err"
    [ -z "$out" ] || e2e_fail "$option without an instance wrote: $out"
  done
)
# A start with no display to show on: one line of the program's, exit 1, never an abort;
# also where the display named is not there.
(
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  cli 1
  contains "$err" "画面(ディスプレイ)に接続できないため" || e2e_fail "a start without a display said: $err"
  export DISPLAY=:97
  cli 1
  contains "$err" "画面(ディスプレイ)に接続できないため" || e2e_fail "a start on a missing display said: $err"
)
[ -z "$(ls -A "$XDG_RUNTIME_DIR")" ] || e2e_fail "a start without an instance left: $(ls -A "$XDG_RUNTIME_DIR")"
[ -z "$(ls -A "$XDG_CONFIG_HOME")" ] || e2e_fail "a start without an instance made settings"
[ "$(e2e_instances)" -eq 0 ] || e2e_fail "a start without an instance started one"

# ----- A running instance -------------------------------------------------------------------
e2e_start_display
mkdir -p "$sources" "$locked" "$tray"
echo "plan" >"$sources/plan.txt"
echo "memo" >"$sources/memo.txt"
echo "notes" >"$locked/notes.txt"
e2e_settings "$tray" "$sources/plan.txt" "$sources/memo.txt" "$locked/notes.txt"
"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & instance=$!
e2e_wait_for "the copies" '[ -f "$tray/Work/notes.txt" ]'

cli 0 --status
expected=$(printf 'in-sync\tWork\t%s\nin-sync\tWork\t%s\nin-sync\tWork\t%s' \
  "$locked/notes.txt" "$sources/memo.txt" "$sources/plan.txt")
[ "$out" = "$expected" ] || e2e_fail "--status printed:
$out
instead of:
$expected"

# An edit goes back; one whose source folder takes no file stays and is named.
echo "plan, edited" >"$tray/Work/plan.txt"
echo "notes, edited" >"$tray/Work/notes.txt"
cli 0 --status
contains "$out" "$(printf 'copy-edited\tWork\t%s' "$sources/plan.txt")" || e2e_fail "--status after an edit: $out"
lock_folder "$locked"
cli 1 --update
[ "$(cat "$sources/plan.txt")" = "plan, edited" ] || e2e_fail "--update did not write the edit back"
[ "$(cat "$sources/plan.txt.bak")" = "plan" ] || e2e_fail "--update kept no backup"
contains "$err" "更新で次の問題がありました。" || e2e_fail "--update said: $err"
contains "$err" "ファイル「$locked/notes.txt」を元の場所に書き戻せませんでした。" \
  || e2e_fail "--update did not name the file it could not write back: $err"
contains "$err" "$sources/plan.txt" && e2e_fail "--update named a file it wrote back: $err"
[ "$(cat "$locked/notes.txt")" = "notes" ] || e2e_fail "the locked source changed"
cli 0 --status
expected=$(printf 'failed\tWork\t%s\nin-sync\tWork\t%s\nin-sync\tWork\t%s' \
  "$locked/notes.txt" "$sources/memo.txt" "$sources/plan.txt")
[ "$out" = "$expected" ] || e2e_fail "--status after a failed pass printed:
$out"

unlock_folder "$locked"
cli 0 --update
[ -z "$out$err" ] || e2e_fail "a clean --update printed: $out $err"
[ "$(cat "$locked/notes.txt")" = "notes, edited" ] || e2e_fail "the second --update did not write back"

# --show brings up the window of the instance, which sat in the notification area.
[ -z "$(e2e_visible_windows)" ] || e2e_fail "the window was up before --show"
cli 0 --show
e2e_wait_for "the window after --show" '[ -n "$(e2e_visible_windows)" ]'
[ "$(e2e_instances)" -eq 1 ] || e2e_fail "--show started another instance"
e2e_screenshot command-line-show

# --quit: written back and cleared before it returns, and the program has ended by then. The
# settings file was edited by hand meanwhile, as the README suggests: the exit keeps the edit.
echo "memo, edited" >"$tray/Work/memo.txt"
printf '[Update]\nBackupCount=5\n' >>"$XDG_CONFIG_HOME/nestwick.ini"
cli 0 --quit
grep -qx 'BackupCount=5' "$XDG_CONFIG_HOME/nestwick.ini" || e2e_fail "the exit lost a hand edit of the settings file"
[ "$(cat "$sources/memo.txt")" = "memo, edited" ] || e2e_fail "--quit did not write the edit back"
[ ! -e "$tray/Work" ] || e2e_fail "--quit left the tray's sub-folder"
e2e_wait_for "the instance to end after --quit" '[ "$(e2e_instances)" -eq 0 ]' 10
wait "$instance" || e2e_fail "the instance exited with $? after --quit"
cli 3 --status

# --show with no instance starts the program; a --quit right after it finds that start.
"$E2E_BINARY" --show >>"$E2E_HOME/nestwick.log" 2>&1 & shown=$!
e2e_wait_for "the copies of a start by --show" '[ -f "$tray/Work/plan.txt" ]'
# Its tray filled, the program would sit in the notification area: --show brings its window up.
e2e_wait_for "the window of a start by --show" '[ -n "$(e2e_visible_windows)" ]'
cli 0 --quit
wait "$shown" || e2e_fail "the start by --show exited with $?"
[ ! -e "$tray/Work" ] || e2e_fail "the second --quit left the tray's sub-folder"

echo "command line: all checks passed"
