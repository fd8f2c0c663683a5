#!/usr/bin/env bash
# Each dialog on a private display with a window manager, photographed whole screen, so that
# its layout and its Japanese texts can be looked at. Checks that each comes up with its
# caption and lies on the screen with its frame, also where Qt scales the screen up.
. "$(dirname "$0")/../../e2e/session.sh" || exit 1
e2e_start_display

files="$E2E_HOME/files"
mkdir -p "$files/サブフォルダ"
for name in 報告書.txt README memo.txt; do echo x > "$files/$name"; done

# shoot WHICH CAPTION [SUFFIX VARIABLE=VALUE...]: shows the dialog (with those variables set),
# waits for its window, checks the caption and that the window with its frame is on the screen,
# and photographs the screen as dialog-WHICH[SUFFIX].
shoot() {
  local which=$1 caption=$2 suffix=${3:-} pid window title
  shift $(($# < 3 ? $# : 3))
  (cd "$files" && exec env "$@" "$E2E_BINARY" "$which") >>"$E2E_HOME/shots.log" 2>&1 &
  pid=$!
  e2e_wait_for "the $which window" "xdotool search --onlyvisible --pid $pid"
  window=$(xdotool search --onlyvisible --pid "$pid" | head -n1)
  sleep 1 # let the window manager frame it and the chooser list its folder
  title=$(xdotool getwindowname "$window")
  case "$title" in
    "$caption"*) ;;
    *) kill "$pid"; e2e_fail "$which$suffix: caption \"$title\", not \"$caption\"" ;;
  esac
  on_screen "$window" || { kill "$pid"; e2e_fail "$which$suffix: the window is not all on the screen"; }
  e2e_screenshot "dialog-$which$suffix"
  kill "$pid"; wait "$pid" 2>/dev/null || true
}

# on_screen WINDOW: whether the window, frame and all, lies within the screen.
on_screen() {
  local X Y WIDTH HEIGHT left right top bottom screen_w screen_h
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  read -r left right top bottom < <(xprop -id "$1" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  [ $((X - ${left:-0})) -ge 0 ] && [ $((Y - ${top:-0})) -ge 0 ] &&
    [ $((X + WIDTH + ${right:-0})) -le "$screen_w" ] && [ $((Y + HEIGHT + ${bottom:-0})) -le "$screen_h" ]
}

shoot options "オプション"
shoot folder-name "フォルダの作成"
shoot about "バージョン情報"
shoot file-chooser "コピーするファイルの選択"
shoot folder-chooser "トレイフォルダの設定"
for box in box-short box-kept box-pass box-start box-hand-edits; do shoot "$box" "Nestwick"; done

# The same in the Japanese locale, where the font database names the fonts in Japanese, and the
# choosers and the longest box where Qt doubles every pixel of this 1024 × 768 screen.
ja=(LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8)
shoot options "オプション" -ja "${ja[@]}"
shoot options "オプション" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot options "オプション" -ja-15pt "${ja[@]}" NESTWICK_SHOT_FONT_PT=15
shoot folder-name "フォルダの作成" -ja "${ja[@]}"
shoot diff "差分を表示" -ja "${ja[@]}"
shoot diff "差分を表示" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot diff-binary "差分を表示" -ja "${ja[@]}"
shoot diff-binary "差分を表示" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot box-away "Nestwick" -ja "${ja[@]}"
shoot box-away "Nestwick" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot about "バージョン情報" -ja "${ja[@]}"
shoot file-chooser "コピーするファイルの選択" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot folder-chooser "トレイフォルダの設定" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot box-start "Nestwick" -ja-x2 "${ja[@]}" QT_SCALE_FACTOR=2
shoot box-hand-edits "Nestwick" -ja "${ja[@]}"
# A pass with forty conflicts: one box, its list in the details, on the screen at each scale.
for scale in 1 1.5 2; do
  shoot box-conflicts "Nestwick" "-ja-x$scale" "${ja[@]}" QT_SCALE_FACTOR=$scale
  shoot box-usage "Nestwick" "-ja-x$scale" "${ja[@]}" QT_SCALE_FACTOR=$scale
done

echo "dialog screenshots: $E2E_ARTIFACTS/dialog-*.png"
