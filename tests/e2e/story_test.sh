#!/usr/bin/env bash
# A whole session as a person goes through it, by the menus, the tree, dialogs and the icon's menu:
# choose a tray folder, make a folder, add files (one refused), edit and update, rename,
# remove a file, move the tray folder, turn on the periodic update, let the timer write an edit
# back, open a copy from the tree, resolve conflicts from the tree's popup both ways, and exit.
# After each step the disk and the settings file are checked.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"
first_tray="$E2E_HOME/tray-a"
second_tray="$E2E_HOME/tray-b"
ini="$XDG_CONFIG_HOME/nestwick.ini"
# The program's own output is kept with the screenshots.
log="$E2E_ARTIFACTS/story-nestwick.log"
: >"$log"
mkdir -p "$sources/other" "$first_tray" "$second_tray"
echo "plan v1" >"$sources/plan.txt"
echo "memo v1" >"$sources/memo.txt"
echo "another plan" >"$sources/other/plan.txt"

# The desktop's default application for text is a stand-in that notes the paths it is given.
# With no desktop environment named, xdg-open asks xdg-mime for the default and runs its
# desktop file's Exec line.
export XDG_DATA_HOME="$E2E_HOME/data"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION BROWSER KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID \
  MATE_DESKTOP_SESSION_ID
opened="$E2E_HOME/opened.txt"
stand_in="$E2E_HOME/stand-in"
mkdir -p "$XDG_DATA_HOME/applications"
cat >"$stand_in" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >>"$opened"
EOF
chmod +x "$stand_in"
cat >"$XDG_DATA_HOME/applications/stand-in.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Stand-in
Exec=$stand_in %f
MimeType=text/plain;
NoDisplay=true
EOF
xdg-mime default stand-in.desktop text/plain
[ "$(xdg-mime query default text/plain)" = stand-in.desktop ] ||
  e2e_fail "the stand-in is not the default for text"
xdg-open "$sources/memo.txt" || e2e_fail "xdg-open failed"
e2e_wait_for "xdg-open to start the stand-in" '[ "$(cat "$opened" 2>/dev/null)" = "$sources/memo.txt" ]'
: >"$opened"

# ini_value SECTION KEY: the key's value in the settings file, empty when it is not there.
ini_value() {
  awk -v section="[$1]" -v key="$2" '
    $0 == section { inside = 1; next }
    /^\[/ { inside = 0 }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2); exit }' "$ini"
}
ini_has_section() { grep -qx "\[$1\]" "$ini"; }
# The program writes the settings file after what it made on disk, so a step that waited for
# the disk may look a moment too early: the value is waited for.
expect_ini() {
  local got
  e2e_wait_quietly 15 "[ \"\$(ini_value '$1' '$2')\" = '$3' ]" && return 0
  got=$(ini_value "$1" "$2")
  [ "$got" = "$3" ] || e2e_fail "settings [$1] $2 is '$got', not '$3'"
}

# The visible window titled exactly TITLE (dialogs carry their own titles).
window_titled() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1; }
wait_titled() { e2e_wait_for "the window '$1'" "[ -n \"\$(window_titled '$1')\" ]"; }
wait_gone() { e2e_wait_for "the window '$1' to close" "[ -z \"\$(window_titled '$1')\" ]"; }

# Message boxes are titled "Nestwick" like the main window: any other such window is a box.
message_box() { e2e_visible_windows | grep -vx "$main" | head -n1; }
wait_box() { e2e_wait_for "a message box" '[ -n "$(message_box)" ]'; }
wait_no_box() { e2e_wait_for "the message box to close" '[ -z "$(message_box)" ]'; }
# answer_box SHOT KEY: waits for a box, keeps a picture of it and answers it with KEY.
answer_box() {
  wait_box
  sleep 0.3
  e2e_screenshot "$1"
  xdotool windowactivate --sync "$(message_box)" key "$2"
  wait_no_box
}

focus_main() { xdotool windowactivate --sync "$main"; sleep 0.2; }
# menu KEY ITEM: opens a menu of the main window with its accelerator and picks an item by its key.
menu() {
  focus_main
  xdotool key "alt+$1"
  e2e_wait_for "the menu to open" '[ -n "$(e2e_menu)" ]'
  sleep 0.2
  xdotool key "$2"
}


# type_into WINDOW TEXT: replaces the text of the focused line edit in WINDOW and confirms.
type_into() {
  xdotool windowactivate --sync "$1"
  sleep 0.3
  xdotool key ctrl+a
  xdotool type --delay 20 "$2"
  sleep 0.5
}

# The column the tree's rows are looked at and clicked in: the middle of the main window,
# the empty part of the name column.
tree_x() {
  local WIDTH=0
  eval "$(xdotool getwindowgeometry --shell "$main" | grep -E '^WIDTH=')"
  echo $((WIDTH / 2))
}

# selected_row_y: how far down the main window the middle of the tree's selected row is, found
# by the selection's colour in the column at row_x; empty when no row is selected.
selected_row_y() {
  import -window "$main" png:- 2>/dev/null |
    convert png:- -crop "1x10000+${row_x}+0" +repage -depth 8 txt:- 2>/dev/null |
    awk 'NR > 1 && match($0, /\([0-9]+,[0-9]+,[0-9]+/) {
      split(substr($0, RSTART + 1, RLENGTH - 1), c, ",")
      split($1, at, /[,:]/)
      high = c[1] + 0; low = high
      for (i = 2; i <= 3; ++i) { v = c[i] + 0; if (v > high) high = v; if (v < low) low = v }
      if (high - low > 64) { if (first == "") first = at[2]; last = at[2] }
    }
    END { if (first != "") print int((first + last) / 2) }'
}

# make_conflict COPY_TEXT SOURCE_TEXT COPY_AGE SOURCE_AGE: the copy and its source both
# edited, each stamped that many seconds ahead.
make_conflict() {
  echo "$1" >"$copy"
  touch -d "$3 seconds" "$copy"
  echo "$2" >"$source"
  touch -d "$4 seconds" "$source"
}

# pick_on_row Y KEY SHOT MENU_SHOT DONE: a right click on the tree's row at Y opens its popup
# and KEY picks an entry; DONE tells that the entry did its work. The popup judges the file as
# it opens; should a pick still not take (a busy machine), the popup is opened again until it
# does. SHOT shows the window before the click, MENU_SHOT the open popup.
pick_on_row() {
  local attempt
  for attempt in 1 2 3 4 5; do
    focus_main
    e2e_screenshot "$3"
    xdotool mousemove --window "$main" "$row_x" "$1" click 3
    e2e_wait_for "the tree's popup" '[ -n "$(e2e_menu)" ]'
    sleep 0.3
    e2e_screenshot "$4"
    xdotool key "$2"
    e2e_wait_quietly 10 "$5" && return 0
    xdotool key Escape
    e2e_wait_for "the tree's popup to close" '[ -z "$(e2e_menu)" ]'
    sleep 2
  done
  e2e_fail "the popup's entry '$2' did not take"
}

# 1. First start: the window shows the empty tray.
"$E2E_BINARY" >>"$log" 2>&1 &
pid=$!
e2e_wait_for "the main window" '[ -n "$(e2e_visible_windows)" ]'
e2e_wait_for "the icon" '[ -n "$(e2e_icon)" ]'
main=$(e2e_visible_windows | head -n1)
sleep 0.5
expect_ini Folder FolderNum 1
expect_ini Folder Folder1 Tray1
expect_ini Destination Folder ""
e2e_screenshot story-01-first-start

# 2. Choose the tray folder: Tray1's sub-folder appears there.
menu t s
wait_titled "トレイフォルダの設定"
chooser=$(window_titled "トレイフォルダの設定")
type_into "$chooser" "$first_tray"
e2e_screenshot story-02-folder-chooser
xdotool key Return
wait_gone "トレイフォルダの設定"
e2e_wait_for "Tray1's sub-folder" '[ -d "$first_tray/Tray1" ]'
expect_ini Destination Folder "$first_tray"
e2e_screenshot story-02-tray-folder-set

# 3. Create a folder: its sub-folder and its section appear.
menu t c
wait_titled "フォルダの作成"
type_into "$(window_titled "フォルダの作成")" "Docs"
e2e_screenshot story-03-folder-name
xdotool key Return
wait_gone "フォルダの作成"
e2e_wait_for "the Docs sub-folder" '[ -d "$first_tray/Docs" ]'
expect_ini Folder FolderNum 2
grep -qx 'Folder[12]=Docs' "$ini" || e2e_fail "Docs is not in the folder list"
expect_ini Docs SourceFileNum 0

# 4. Select Docs in the tree (it sorts before Tray1) and add two files. The second chooser
#    refuses a path that is registered already and a name that the folder holds already, each
#    with its message, and stays open for a good choice.
focus_main
xdotool key Home Down
sleep 0.3
e2e_screenshot story-04-docs-selected
menu f a
wait_titled "コピーするファイルの選択"
type_into "$(window_titled "コピーするファイルの選択")" "$sources/plan.txt"
e2e_screenshot story-04-file-chooser
xdotool key Return
wait_gone "コピーするファイルの選択"
e2e_wait_for "the copy of plan.txt" '[ -f "$first_tray/Docs/plan.txt" ]'
[ "$(cat "$first_tray/Docs/plan.txt")" = "plan v1" ] || e2e_fail "the copy of plan.txt differs"
# The settings are written once the copies are on disk, a moment after they appear.
e2e_wait_for "plan.txt in the settings" '[ "$(ini_value Docs SourceFileNum)" = 1 ]'
expect_ini Docs File1 "$sources/plan.txt"

menu f a
wait_titled "コピーするファイルの選択"
chooser=$(window_titled "コピーするファイルの選択")
type_into "$chooser" "$sources/plan.txt"
xdotool key Return
answer_box story-04-refused-registered-path Return
[ -n "$(window_titled "コピーするファイルの選択")" ] || e2e_fail "the chooser closed after a refusal"
type_into "$chooser" "$sources/other/plan.txt"
xdotool key Return
answer_box story-04-refused-taken-name Return
[ -n "$(window_titled "コピーするファイルの選択")" ] || e2e_fail "the chooser closed after a refusal"
[ "$(cat "$first_tray/Docs/plan.txt")" = "plan v1" ] || e2e_fail "a refused file touched the copy"
type_into "$chooser" "$sources/memo.txt"
xdotool key Return
wait_gone "コピーするファイルの選択"
e2e_wait_for "the copy of memo.txt" '[ -f "$first_tray/Docs/memo.txt" ]'
e2e_wait_for "memo.txt in the settings" '[ "$(ini_value Docs SourceFileNum)" = 2 ]'
grep -qx "File[12]=$sources/memo.txt" "$ini" || e2e_fail "memo.txt is not in the settings"
grep -q "other/plan.txt" "$ini" && e2e_fail "the refused file is in the settings"
[ "$(ls "$first_tray/Docs" | wc -l)" -eq 2 ] || e2e_fail "Docs holds: $(ls "$first_tray/Docs")"
e2e_screenshot story-04-two-files

# 5. Edit a copy and choose "更新" on the icon's menu: the source takes the edit, its .bak the
#    old content.
echo "plan v2" >"$first_tray/Docs/plan.txt"
touch -d '+10 seconds' "$first_tray/Docs/plan.txt"
e2e_icon_menu_pick Down story-05-icon-menu-update
e2e_wait_for "the edit to reach its source" '[ "$(cat "$sources/plan.txt")" = "plan v2" ]'
[ "$(cat "$sources/plan.txt.bak")" = "plan v1" ] || e2e_fail "the backup does not hold the old content"
[ "$(cat "$sources/memo.txt")" = "memo v1" ] || e2e_fail "an unchanged file was written"
[ ! -e "$sources/memo.txt.bak" ] || e2e_fail "an unchanged file got a backup"

# 6. Rename Docs to Notes: the sub-folder moves with its copies, and so does the section.
focus_main
xdotool key Home Down
menu t r
wait_titled "フォルダ名の変更"
type_into "$(window_titled "フォルダ名の変更")" "Notes"
e2e_screenshot story-06-rename
xdotool key Return
wait_gone "フォルダ名の変更"
e2e_wait_for "the renamed sub-folder" '[ -d "$first_tray/Notes" ]'
[ ! -e "$first_tray/Docs" ] || e2e_fail "the old sub-folder stayed"
[ "$(cat "$first_tray/Notes/plan.txt")" = "plan v2" ] || e2e_fail "the copy did not move along"
! ini_has_section Docs || e2e_fail "the old section stayed"
expect_ini Notes SourceFileNum 2
grep -qx 'Folder[12]=Notes' "$ini" || e2e_fail "Notes is not in the folder list"
grep -q '=Docs$' "$ini" && e2e_fail "the old name is still listed"
e2e_screenshot story-06-renamed

# 7. Remove memo.txt (the first file under Notes), answering Yes: its copy goes, the source stays.
focus_main
xdotool key Home Down Down
sleep 0.3
e2e_screenshot story-07-file-selected
menu f d
answer_box story-07-confirm-remove Return
e2e_wait_for "the copy of memo.txt to go" '[ ! -e "$first_tray/Notes/memo.txt" ]'
[ -f "$first_tray/Notes/plan.txt" ] || e2e_fail "the other copy went too"
[ "$(cat "$sources/memo.txt")" = "memo v1" ] || e2e_fail "the source of a removed file changed"
expect_ini Notes SourceFileNum 1
expect_ini Notes File1 "$sources/plan.txt"
grep -q "memo.txt" "$ini" && e2e_fail "the removed file is still in the settings"

# 8. Move the tray to another folder: the sub-folders and copies move, the old ones go.
echo "plan v3" >"$first_tray/Notes/plan.txt"
touch -d '+20 seconds' "$first_tray/Notes/plan.txt"
menu t s
wait_titled "トレイフォルダの設定"
type_into "$(window_titled "トレイフォルダの設定")" "$second_tray"
xdotool key Return
wait_gone "トレイフォルダの設定"
e2e_wait_for "the new sub-folders" '[ -f "$second_tray/Notes/plan.txt" ] && [ -d "$second_tray/Tray1" ]'
e2e_wait_for "the old sub-folders to go" '[ ! -e "$first_tray/Notes" ] && [ ! -e "$first_tray/Tray1" ]'
[ "$(cat "$sources/plan.txt")" = "plan v3" ] || e2e_fail "the move lost the edit of the old copy"
[ "$(cat "$second_tray/Notes/plan.txt")" = "plan v3" ] || e2e_fail "the new copy differs"
expect_ini Destination Folder "$second_tray"
e2e_screenshot story-08-moved

# 9. Options: a periodic update every minute. The dialog opens on OK; its tab order then walks
#    Cancel, the check box and the interval.
menu t o
wait_titled "オプション"
options=$(window_titled "オプション")
xdotool windowactivate --sync "$options"
sleep 0.3
xdotool key Tab Tab space Tab ctrl+a
xdotool type --delay 20 "1"
sleep 0.3
e2e_screenshot story-09-options
xdotool key Return
wait_gone "オプション"
e2e_wait_for "the update options in the settings" '[ "$(ini_value Update UseTimer)" = 1 ]'
expect_ini Update Interval 1

# 10. Minimize: the window goes to the notification area and the timer runs; its pass writes
#     an edit back within the minute.
xdotool windowminimize "$main"
e2e_wait_for "the window to hide" '[ -z "$(e2e_visible_windows)" ]'
e2e_screenshot story-10-minimized
echo "plan v4" >"$second_tray/Notes/plan.txt"
touch -d '+30 seconds' "$second_tray/Notes/plan.txt"
e2e_wait_for "the timer's pass to write the edit back" '[ "$(cat "$sources/plan.txt")" = "plan v4" ]' 80
[ "$(cat "$sources/plan.txt.bak")" = "plan v3" ] || e2e_fail "the timer's backup does not hold the previous content"

# 11. A click on the icon brings the window back. A double-click on a file's row opens its copy
#     with the desktop's default application, and so does Enter.
xdotool mousemove --window "$(e2e_icon | head -n1)" 8 8 click 1
e2e_wait_for "the window after a click on the icon" '[ -n "$(e2e_visible_windows)" ]'
main=$(e2e_visible_windows | head -n1)
row_x=$(tree_x)
copy="$second_tray/Notes/plan.txt"
source="$sources/plan.txt"
focus_main
xdotool key Home Down Down
sleep 0.3
plan_row=$(selected_row_y)
[ -n "$plan_row" ] || e2e_fail "no selected row in the tree"
e2e_screenshot story-11-file-selected
# The selection goes back to the top: the double-click itself has to pick the row.
xdotool key Home
sleep 0.3
xdotool mousemove --window "$main" "$row_x" "$plan_row" click --repeat 2 --delay 120 1
e2e_wait_for "the copy to be opened by a double-click" '[ "$(cat "$opened" 2>/dev/null)" = "$copy" ]'
[ "$(selected_row_y)" = "$plan_row" ] || e2e_fail "the double-click did not select the file's row"
focus_main
xdotool key Return
e2e_wait_for "the copy to be opened by Enter" '[ "$(sed -n 2p "$opened")" = "$copy" ]'
sleep 1
[ "$(wc -l <"$opened")" -eq 2 ] || e2e_fail "opened: $(cat "$opened")"
[ "$(cat "$source")" = "plan v4" ] || e2e_fail "opening the copy touched its source"

# 12. Both sides changed: the tree shows the conflict with its badge and word. "元のファイルを
#     残す" on the row's popup keeps the source; the copy's edit stays beside the new copy under
#     a name the box tells.
make_conflict "copy edit one" "source edit one" +50 +60
pick_on_row "$plan_row" l story-12-conflict story-12-conflict-menu '[ -n "$(message_box)" ]'
answer_box story-12-copy-edit-kept-aside Return
[ "$(cat "$source")" = "source edit one" ] || e2e_fail "keeping the source changed it"
[ "$(cat "$copy")" = "source edit one" ] || e2e_fail "the copy is not the source's version"
[ "$(cat "$source.bak")" = "plan v3" ] || e2e_fail "keeping the source touched its backup"
digits4='[0-9][0-9][0-9][0-9]' digits2='[0-9][0-9]'
kept=("$second_tray"/Notes/"plan (コピーの変更 "$digits4-$digits2-$digits2" "$digits4$digits2").txt")
[ ${#kept[@]} -eq 1 ] && [ -f "${kept[0]}" ] || e2e_fail "the kept edit: $(ls "$second_tray/Notes")"
[ "$(cat "${kept[0]}")" = "copy edit one" ] || e2e_fail "the kept edit does not hold the copy's edit"
[ "$(ls "$second_tray/Notes" | wc -l)" -eq 2 ] || e2e_fail "Notes holds: $(ls "$second_tray/Notes")"
sleep 1
e2e_screenshot story-12-source-kept
# The user takes the kept edit away: the sub-folder holds no file of the user's at exit.
mv "${kept[0]}" "$E2E_HOME/"

# 13. Both sides changed again. "コピーを残す" writes the copy back; the source's version goes to
#     the backup, which a box names.
make_conflict "copy edit two" "source edit two" +70 +80
pick_on_row "$plan_row" k story-13-conflict story-13-conflict-menu \
  '[ "$(cat "$source")" = "copy edit two" ]'
answer_box story-13-backup-named Return
[ "$(cat "$source.bak")" = "source edit two" ] ||
  e2e_fail "the backup does not hold the source's version"
[ "$(cat "$copy")" = "copy edit two" ] || e2e_fail "keeping the copy changed it"
[ "$(ls "$second_tray/Notes")" = "plan.txt" ] || e2e_fail "Notes holds: $(ls "$second_tray/Notes")"
sleep 1
e2e_screenshot story-13-copy-kept

# 14. "終了" on the icon's menu: the last edit is written back, the sub-folders go, the
#     window's size is stored.
echo "plan v5" >"$second_tray/Notes/plan.txt"
touch -d '+40 seconds' "$second_tray/Notes/plan.txt"
e2e_icon_menu_pick Up story-14-icon-menu-exit
code=0
wait "$pid" || code=$?
[ "$code" -eq 0 ] || e2e_fail "the program exited with $code"
[ "$(cat "$sources/plan.txt")" = "plan v5" ] || e2e_fail "exit did not write the last edit back"
[ "$(cat "$sources/memo.txt")" = "memo v1" ] || e2e_fail "the removed file's source changed"
[ "$(cat "$sources/other/plan.txt")" = "another plan" ] || e2e_fail "the refused file changed"
[ -z "$(ls -A "$second_tray")" ] || e2e_fail "left in the tray folder: $(ls -A "$second_tray")"
[ -z "$(ls -A "$first_tray")" ] || e2e_fail "left in the old tray folder: $(ls -A "$first_tray")"
expect_ini General Width 360
expect_ini General Height 280
expect_ini Destination Folder "$second_tray"
expect_ini Notes File1 "$sources/plan.txt"

echo "story: all checks passed"
