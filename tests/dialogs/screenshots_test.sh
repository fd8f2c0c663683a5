#!/usr/bin/env bash
# Each dialog on a private display with a window manager, photographed whole screen, so that
# its layout and its Japanese texts can be looked at. Checks that each comes up with its
# caption and at its size.
. "$(dirname "$0")/../e2e/session.sh"
e2e_start_display

files="$E2E_HOME/files"
mkdir -p "$files/サブフォルダ"
for name in 報告書.txt README memo.txt; do echo x > "$files/$name"; done

# shoot NAME CAPTION: shows the dialog, waits for its window, checks the caption, photographs.
shoot() {
  local which=$1 caption=$2 pid window title
  (cd "$files" && exec "$E2E_BINARY" "$which") >>"$E2E_HOME/shots.log" 2>&1 &
  pid=$!
  e2e_wait_for "the $which window" "xdotool search --onlyvisible --pid $pid"
  window=$(xdotool search --onlyvisible --pid "$pid" | head -n1)
  sleep 1 # let the window manager frame it and the chooser list its folder
  title=$(xdotool getwindowname "$window")
  case "$title" in
    "$caption"*) ;;
    *) kill "$pid"; e2e_fail "$which: caption \"$title\", not \"$caption\"" ;;
  esac
  e2e_screenshot "dialog-$which"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

shoot options "オプション"
shoot folder-name "フォルダの作成"
shoot about "バージョン情報"
shoot file-chooser "コピーするファイルの選択"
shoot folder-chooser "トレイフォルダの設定"
for box in box-short box-kept box-pass box-start; do shoot "$box" "Nestwick"; done

echo "dialog screenshots: $E2E_ARTIFACTS/dialog-*.png"
