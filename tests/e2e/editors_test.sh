#!/usr/bin/env bash
# Real editors in a terminal beside the program. What nano and Emacs leave behind (backups,
# autosaves) goes to the desktop's trash at the exit, told once; a copy Vim has open stays at
# the exit, shown as open, and is taken on at the next start and after a kill; Vim's save into
# a sub-folder left behind when the tray moved goes back and the folder is named; a sub-folder
# renamed in a file manager is where its folder lives until the exit.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"; tray2="$E2E_HOME/tray2"
ini="$XDG_CONFIG_HOME/nestwick.ini"
trash="$HOME/.local/share/Trash"
mkdir -p "$sources" "$tray" "$tray2"
echo "plan" >"$sources/plan.txt"
echo "memo" >"$sources/memo.txt"
e2e_settings "$tray" "$sources/plan.txt" "$sources/memo.txt"

tmux_socket="nestwick-e2e-$$"
term() { TERM=xterm tmux -L "$tmux_socket" -f /dev/null "$@"; }
# The editors' terminals go first; the session's cleanup then sees the test's own status
# (set +e: a failed status must not end the trap before the cleanup has run).
trap 'code=$?; term kill-server 2>/dev/null || true; set +e; (exit $code); e2e_cleanup' EXIT
# edit NAME COMMAND...: an editor in a terminal of its own, in the folder of the file.
edit() {
  local name=$1; shift
  term new-session -d -s "$name" -x 100 -y 30 -c "$(dirname "${@: -1}")" "$@"
}
keys() { term send-keys -t "$1" "${@:2}"; }
editor_gone() { ! term has-session -t "$1" 2>/dev/null; }

# start TRAY [box]: a start, whose copies stand in TRAY; box: it tells of a problem in a box,
# which is read and closed.
start() {
  copies_in=$1
  "$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & instance=$!
  e2e_wait_for "the copies" '[ -f "$copies_in/Work/plan.txt" ] && [ -f "$copies_in/Work/memo.txt" ]'
  if [ "${2:-}" = box ]; then
    e2e_wait_for "the start's box" '[ "$(e2e_visible_windows | wc -l)" -ge 2 ]'
    sleep 0.5
    e2e_screenshot "editors-$3"
    xdotool windowactivate --sync "$(xdotool getactivewindow)" key Return
    e2e_wait_for "the box to close" '[ "$(e2e_visible_windows | wc -l)" -le 1 ]'
  fi
  e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
}
quit() {
  local code=0
  "$E2E_BINARY" --quit >"$E2E_HOME/out" 2>"$E2E_HOME/err" || code=$?
  out=$(cat "$E2E_HOME/out"); err=$(cat "$E2E_HOME/err")
  wait "$instance" 2>/dev/null || true
}

# ----- nano and Emacs: their backups and autosaves go to the trash, told once ---------------
start "$tray"
edit nano nano --ignorercfiles --backup "$tray/Work/plan.txt"
e2e_wait_quietly 30 'term capture-pane -p -t nano | grep -q "plan"' || e2e_fail "nano did not show the copy"
keys nano End " by nano" C-o Enter
e2e_wait_for "nano's save" 'grep -q "by nano" "$tray/Work/plan.txt"'
keys nano C-x
e2e_wait_for "nano to end" 'editor_gone nano'
if command -v emacs >/dev/null; then
  edit emacs emacs -nw -Q --eval '(setq auto-save-interval 1)' "$tray/Work/memo.txt"
  e2e_wait_quietly 30 'term capture-pane -p -t emacs | grep -q "memo"' || e2e_fail "Emacs did not show the copy"
  keys emacs C-e " by emacs"
  e2e_wait_for "Emacs' lock" '[ -L "$tray/Work/.#memo.txt" ]'
  keys emacs C-x C-s
  e2e_wait_for "Emacs' save" 'grep -q "by emacs" "$tray/Work/memo.txt"'
  keys emacs " again"
  keys emacs M-x do-auto-save Enter
  e2e_wait_for "Emacs' autosave" '[ -f "$tray/Work/#memo.txt#" ]'
  e2e_cli 0 --status
  e2e_contains "$out" "$(printf 'open-in-editor\tWork\t%s' "$sources/memo.txt")" || e2e_fail "--status with Emacs open: $out"
  # Ended without saving the last words: its autosave and backup stay behind.
  term kill-session -t emacs
  e2e_wait_for "Emacs to end" 'editor_gone emacs'
fi
[ -f "$tray/Work/plan.txt~" ] || e2e_fail "nano left no backup: $(ls -A "$tray/Work")"
quit
e2e_contains "$err" "ごみ箱に移しました" || e2e_fail "the exit did not tell of the side files it trashed: $err"
e2e_contains "$err" "残しました" && e2e_fail "the exit kept a folder for editors' side files: $err"
[ ! -e "$tray/Work" ] || e2e_fail "the exit left the sub-folder: $(ls -A "$tray/Work")"
[ "$(cat "$sources/plan.txt")" = "plan by nano" ] || e2e_fail "nano's save did not go back"
[ -f "$trash/files/plan.txt~" ] || e2e_fail "nano's backup is not in the trash: $(ls -A "$trash/files" 2>&1)"
grep -q "^Path=$tray/Work/plan.txt~$" "$trash/info/plan.txt~.trashinfo" || e2e_fail "the trash does not know where nano's backup stood"
if command -v emacs >/dev/null; then
  [ "$(cat "$sources/memo.txt")" = "memo by emacs" ] || e2e_fail "Emacs' save did not go back"
  [ -f "$trash/files/#memo.txt#" ] || e2e_fail "Emacs' autosave is not in the trash: $(ls -A "$trash/files")"
fi

# The next exit has nothing more to tell.
start "$tray"
quit
[ -z "$err" ] || e2e_fail "the second exit said: $err"

# ----- Vim open across an exit: shown, kept, taken on -------------------------------------
start "$tray"
edit vim vim -u NONE -N "$tray/Work/plan.txt"
e2e_wait_for "Vim's swap file" '[ -f "$tray/Work/.plan.txt.swp" ]'
e2e_cli 0 --status
e2e_contains "$out" "$(printf 'open-in-editor\tWork\t%s' "$sources/plan.txt")" || e2e_fail "--status with Vim open: $out"
e2e_contains "$out" "$(printf 'in-sync\tWork\t%s' "$sources/memo.txt")" || e2e_fail "--status beside Vim: $out"
quit
e2e_contains "$err" "エディタで開かれている" || e2e_fail "the exit did not say the copy is open: $err"
e2e_contains "$err" "$tray/Work/plan.txt" || e2e_fail "the exit did not say where the open copy is: $err"
[ -f "$tray/Work/plan.txt" ] || e2e_fail "the exit took the copy Vim has open"
[ ! -e "$tray/Work/memo.txt" ] || e2e_fail "the exit left the copy nobody has open"

start "$tray"
keys vim A " by vim" Escape ":w" Enter
e2e_wait_for "Vim's save" 'grep -q "by vim" "$tray/Work/plan.txt"'
e2e_cli 0 --update
[ "$(cat "$sources/plan.txt")" = "plan by nano by vim" ] || e2e_fail "Vim's save after the new start did not go back"

# ----- The program is killed while Vim has the copy open; Vim saves; the program starts again -
kill -KILL "$instance"
wait "$instance" 2>/dev/null || true
keys vim A " past a kill" Escape ":w" Enter
e2e_wait_for "Vim's save past the kill" 'grep -q "past a kill" "$tray/Work/plan.txt"'
start "$tray"
e2e_cli 0 --status
e2e_contains "$out" "$(printf 'open-in-editor\tWork\t%s' "$sources/plan.txt")" || e2e_fail "--status after the kill: $out"
e2e_cli 0 --update
[ "$(cat "$sources/plan.txt")" = "plan by nano by vim past a kill" ] || e2e_fail "Vim's save past the kill did not go back"

# ----- The tray moves while Vim has the copy open; Vim saves into the old folder ------------
quit
sed -i "s|^Folder=$tray\$|Folder=$tray2|" "$ini"
start "$tray2" box start-beside-the-old-folder
[ -f "$tray/Work/plan.txt" ] || e2e_fail "the moved tray took the copy Vim has open"
keys vim A " after the move" Escape ":w" Enter
e2e_wait_for "Vim's save after the move" 'grep -q "after the move" "$tray/Work/plan.txt"'
e2e_cli 0 --update
[ "$(cat "$sources/plan.txt")" = "plan by nano by vim past a kill after the move" ] ||
  e2e_fail "Vim's save into the old folder did not go back: $(cat "$sources/plan.txt")"
e2e_contains "$err" "$tray/Work" || e2e_fail "--update did not name the old folder: $err"
keys vim ":q" Enter
e2e_wait_for "Vim to end" 'editor_gone vim'
quit
[ ! -e "$tray/Work" ] || e2e_fail "the exit left the old folder once Vim ended: $(ls -A "$tray/Work")"

# ----- A sub-folder renamed in a file manager, then edited ----------------------------------
# The folder lives there now: its state is shown at once, the edit goes back from there, and
# the exit takes it.
start "$tray2"
mv "$tray2/Work" "$tray2/Work (mine)"
echo "memo, edited in the renamed folder" >"$tray2/Work (mine)/memo.txt"
e2e_cli 0 --status
e2e_contains "$out" "copy-edited	Work	$sources/memo.txt" ||
  e2e_fail "--status did not show the edit in the renamed folder: $out"
e2e_cli 0 --update
[ "$(cat "$sources/memo.txt")" = "memo, edited in the renamed folder" ] ||
  e2e_fail "the edit in the renamed folder did not go back"
[ ! -e "$tray2/Work" ] || e2e_fail "a fresh sub-folder was made beside the renamed one"
quit
[ ! -e "$tray2/Work (mine)" ] || e2e_fail "the exit left the renamed folder: $(ls -A "$tray2/Work (mine)")"
start "$tray2"
[ "$(cat "$tray2/Work/memo.txt")" = "memo, edited in the renamed folder" ] || e2e_fail "the fresh sub-folder lost the edit"
quit
echo "editors: all checks passed"
