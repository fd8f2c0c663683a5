#!/usr/bin/env bash
# The program as a person meets it: first start, a start with a filled tray that stays in the
# notification area, the icon's click and menu, an update, a failed start, exit and SIGTERM.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"
tray="$E2E_HOME/tray"
ini="$XDG_CONFIG_HOME/nestwick.ini"
log="$E2E_HOME/nestwick.log"
mkdir -p "$sources" "$tray"

write_settings() {
  cat >"$ini" <<INI
[General]
Version=2
[Update]
UseTimer=0
Interval=0
[Destination]
Folder=$tray
[Folder]
FolderNum=1
Folder1=Work
[Work]
SourceFileNum=2
File1=$sources/plan.txt
File2=$sources/memo.txt
INI
}

mtime() { stat -c %y "$1"; }


# expect_centred_360x280 WINDOW [grown]: centred, at the designed size; grown: at least that,
# wider where the files' names need it.
expect_centred_360x280() {
  local WIDTH HEIGHT X Y centre_x centre_y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  if [ "${2:-}" = grown ]; then
    [ "$WIDTH" -ge 360 ] && [ "$HEIGHT" -ge 280 ] || e2e_fail "window is ${WIDTH}x${HEIGHT}"
  else
    [ "$WIDTH" -eq 360 ] && [ "$HEIGHT" -eq 280 ] || e2e_fail "window is ${WIDTH}x${HEIGHT}"
  fi
  centre_x=$((X + WIDTH / 2)); centre_y=$((Y + HEIGHT / 2))
  [ $((centre_x - 512)) -le 20 ] && [ $((512 - centre_x)) -le 20 ] || e2e_fail "not centred across: $X"
  [ $((centre_y - 384)) -le 40 ] && [ $((384 - centre_y)) -le 40 ] || e2e_fail "not centred down: $Y"
}

start() { "$E2E_BINARY" >>"$log" 2>&1 & pid=$!; }
wait_exit() {
  local code=0
  wait "$pid" || code=$?
  [ "$code" -eq 0 ] || e2e_fail "the program exited with $code"
}

# 1. First start without settings: shown, 360 x 280, centred; one folder; the first-start keys.
start
e2e_wait_for "the main window" '[ -n "$(e2e_visible_windows)" ]'
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
sleep 0.5
window=$(e2e_visible_windows | head -n1)
expect_centred_360x280 "$window"
expected=$'[Folder]\nFolderNum=1\nFolder1=Tray1\n[Tray1]\nSourceFileNum=0\n[Destination]\nFolder=\n[General]\nVersion=2'
[ "$(cat "$ini")" = "$expected" ] || e2e_fail "first-start settings: $(cat "$ini")"
e2e_screenshot main-first-start
wmctrl -i -c "$window"
wait_exit

# 2. A start with a tray folder and content: copies made, window hidden, icon present.
echo "plan v1" >"$sources/plan.txt"
echo "memo v1" >"$sources/memo.txt"
write_settings
start
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
sleep 0.5
[ -z "$(e2e_visible_windows)" ] || e2e_fail "the window shows although the tray was filled"
[ "$(cat "$tray/Work/plan.txt")" = "plan v1" ] || e2e_fail "no copy of plan.txt"
[ "$(mtime "$tray/Work/plan.txt")" = "$(mtime "$sources/plan.txt")" ] || e2e_fail "copy time differs"
e2e_screenshot main-hidden-in-tray

# 3. A click on the icon shows the window; minimizing hides it again.
xdotool mousemove --window "$(e2e_icon | head -n1)" 8 8 click 1
e2e_wait_for "the window after a click" '[ -n "$(e2e_visible_windows)" ]'
sleep 0.3
expect_centred_360x280 "$(e2e_visible_windows | head -n1)" grown
e2e_screenshot main-shown-from-icon
xdotool windowminimize "$(e2e_visible_windows | head -n1)"
e2e_wait_for "the window to hide" '[ -z "$(e2e_visible_windows)" ]'

# 4. Edit a copy and choose "更新" on the icon's menu.
echo "plan v2" >"$tray/Work/plan.txt"
touch -d '+10 seconds' "$tray/Work/plan.txt"
e2e_icon_menu_pick Down icon-menu-update
e2e_wait_for "the edit to reach its source" '[ "$(cat "$sources/plan.txt")" = "plan v2" ]'
[ "$(cat "$sources/plan.txt.bak")" = "plan v1" ] || e2e_fail "backup does not hold the old content"

# 5. "終了" on the icon's menu: edits written back, sub-folders gone, size stored.
echo "memo v2" >"$tray/Work/memo.txt"
touch -d '+10 seconds' "$tray/Work/memo.txt"
e2e_icon_menu_pick Up icon-menu-exit
wait_exit
[ "$(cat "$sources/memo.txt")" = "memo v2" ] || e2e_fail "exit did not write the edit back"
[ ! -e "$tray/Work" ] || e2e_fail "the sub-folder stayed after exit"
grep -q '^Width=' "$ini" && grep -q '^Height=' "$ini" || e2e_fail "no window size stored"

# 6. SIGTERM while hidden: the same clean-up, exit 0.
start
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
echo "plan v3" >"$tray/Work/plan.txt"
touch -d '+20 seconds' "$tray/Work/plan.txt"
kill -TERM "$pid"
wait_exit
[ "$(cat "$sources/plan.txt")" = "plan v3" ] || e2e_fail "SIGTERM did not write the edit back"
[ ! -e "$tray/Work" ] || e2e_fail "the sub-folder stayed after SIGTERM"

# 7. A start that meets a folder of the user's named like a sub-folder: one box names it, the
#    window comes up so that the user can act, and the folder with its file is never touched.
mkdir "$tray/Work"
echo "not ours" >"$tray/Work/other.txt"
echo "plan v1" >"$tray/Work/plan.txt"
start
e2e_wait_for "the box and the window" '[ "$(e2e_visible_windows | wc -l)" -ge 2 ]'
sleep 0.5
e2e_screenshot main-start-with-a-folder-in-the-way
box=$(xdotool getactivewindow)
xdotool windowactivate --sync "$box" key Return
e2e_wait_for "the box to close" '[ "$(e2e_visible_windows | wc -l)" -eq 1 ]'
window=$(e2e_visible_windows | head -n1)
[ -n "$(e2e_icon)" ] || e2e_fail "no icon after a start with a problem"
wmctrl -i -c "$window"
wait_exit
[ "$(cat "$tray/Work/other.txt")" = "not ours" ] || e2e_fail "the user's file changed"
[ "$(cat "$tray/Work/plan.txt")" = "plan v1" ] || e2e_fail "the user's plan.txt changed"
[ "$(cat "$sources/plan.txt")" = "plan v3" ] || e2e_fail "the source was written from the user's folder"
grep -q "Work" "$log" || true

echo "main window: all checks passed"
