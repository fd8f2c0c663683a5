# Sourced by the end-to-end tests: a private X display with a window manager and a tray
# host, private runtime and configuration folders, and helpers to drive and look at the
# program. Everything started here is stopped when the test's shell exits.
set -euo pipefail

E2E_BINARY=${E2E_BINARY:?path of the nestwick binary}
E2E_ARTIFACTS=${E2E_ARTIFACTS:-$PWD/artifacts}
mkdir -p "$E2E_ARTIFACTS"

E2E_HOME=$(mktemp -d "${TMPDIR:-/tmp}/nestwick-e2e-XXXXXX")
export HOME="$E2E_HOME/home"
export XDG_CONFIG_HOME="$E2E_HOME/config"
export XDG_RUNTIME_DIR="$E2E_HOME/runtime"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS
export LANG=C.UTF-8
export QT_QPA_PLATFORM=xcb

e2e_pids=()

e2e_cleanup() {
  local code=$? pid
  # A command that failed outside the checks ends the test through "set -e": say which.
  if [ "$code" -ne 0 ] && [ -z "${e2e_failed:-}" ]; then
    echo "FAIL: stopped with status $code at: $BASH_COMMAND" >&2
    e2e_keep_failure || true
  fi
  for pid in "${e2e_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  pkill -KILL -f -- "^$E2E_BINARY" 2>/dev/null || true
  for pid in "${e2e_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$E2E_HOME"
}
trap e2e_cleanup EXIT

e2e_fail() {
  echo "FAIL: $*" >&2
  e2e_failed=1
  e2e_keep_failure
  exit 1
}

# A picture of the screen and the helpers' own words, for whoever reads the failure later.
e2e_keep_failure() {
  [ -z "${DISPLAY:-}" ] || e2e_screenshot "failure-$(basename "$0" .sh)" || true
  local log
  for log in "$E2E_HOME"/*.log; do
    [ -s "$log" ] && cp "$log" "$E2E_ARTIFACTS/failure-$(basename "$0" .sh)-$(basename "$log")"
  done
  return 0
}

# e2e_settings TRAY SOURCE...: the settings file of a tray folder TRAY with one sub-folder,
# "Work", that holds SOURCE...; further sections may be appended to it.
e2e_settings() {
  local tray=$1 n=0 source
  shift
  {
    printf '[General]\nVersion=2\n[Destination]\nFolder=%s\n[Folder]\nFolderNum=1\nFolder1=Work\n' "$tray"
    printf '[Work]\nSourceFileNum=%d\n' $#
    for source in "$@"; do
      n=$((n + 1))
      printf 'File%d=%s\n' "$n" "$source"
    done
  } >"$XDG_CONFIG_HOME/nestwick.ini"
}

# Starts Xvfb on a free display, openbox and trayer.
e2e_start_display() {
  local fd_file="$E2E_HOME/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fd_file" 2>"$E2E_HOME/xvfb.log" &
  e2e_pids+=($!)
  local tries=0
  while [ ! -s "$fd_file" ]; do
    sleep 0.1; tries=$((tries + 1))
    [ $tries -lt 100 ] || e2e_fail "Xvfb did not start"
  done
  export DISPLAY=":$(head -n1 "$fd_file")"
  dbus-launch --sh-syntax > "$E2E_HOME/dbus.env" 2>/dev/null && . "$E2E_HOME/dbus.env" \
    && e2e_pids+=("$DBUS_SESSION_BUS_PID") || true
  # On a loaded machine the window manager now and then does not come up: start it again.
  local attempt
  for attempt in 1 2 3; do
    openbox >>"$E2E_HOME/openbox.log" 2>&1 &
    e2e_pids+=($!)
    e2e_wm_running 20 && break
    kill "${e2e_pids[-1]}" 2>/dev/null || true
    [ "$attempt" -lt 3 ] || e2e_fail "no window manager came up"
  done
  [ "${1:-}" = "--no-tray-host" ] || e2e_start_tray_host
}

# Starts a headless weston compositor on a socket of its own under the runtime folder and
# points the program at it; no X display is left in the environment.
e2e_start_wayland() {
  unset DISPLAY
  export WAYLAND_DISPLAY=nestwick-e2e
  export QT_QPA_PLATFORM=wayland
  weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --idle-time=0 \
    >"$E2E_HOME/weston.log" 2>&1 &
  e2e_pids+=($!)
  e2e_wait_for "the compositor" '[ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]'
}

e2e_start_tray_host() {
  trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true \
    --transparent false --tint 0xcccccc >"$E2E_HOME/trayer.log" 2>&1 &
  e2e_pids+=($!)
  e2e_wait_for "a tray host" "xprop -root | grep -q _NET_SYSTEM_TRAY_S0 || xdotool search --class trayer >/dev/null" 60
}

# Whether a window manager announces itself within SECONDS.
e2e_wm_running() {
  e2e_wait_quietly "$1" "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"
}

# e2e_cli EXPECTED ARGS...: runs the program with ARGS and fails unless it exits with EXPECTED;
# what it wrote lands in $out and $err.
e2e_cli() {
  local expected=$1; shift
  local code=0
  "$E2E_BINARY" "$@" >"$E2E_HOME/out" 2>"$E2E_HOME/err" || code=$?
  out=$(cat "$E2E_HOME/out"); err=$(cat "$E2E_HOME/err")
  [ "$code" -eq "$expected" ] || e2e_fail "nestwick $* exited with $code, not $expected; it said: $out $err"
}
# e2e_contains TEXT PART: whether TEXT holds PART.
e2e_contains() { [[ "$1" == *"$2"* ]]; }

# e2e_wait_for DESCRIPTION COMMAND [SECONDS]
e2e_wait_for() {
  e2e_wait_quietly "${3:-30}" "$2" || e2e_fail "timed out waiting for $1"
}

# e2e_wait_quietly SECONDS COMMAND: whether COMMAND succeeds within SECONDS.
e2e_wait_quietly() {
  local waited=0
  until eval "$2" >/dev/null 2>&1; do
    sleep 0.1; waited=$((waited + 1))
    [ $waited -lt $(($1 * 10)) ] || return 1
  done
}

e2e_screenshot() {
  import -display "$DISPLAY" -window root "$E2E_ARTIFACTS/$1.png" 2>/dev/null
}

# The ids of the program's top-level windows titled "Nestwick" (Qt's own hidden client
# leader window carries the title too, but not the program's class).
e2e_windows() {
  local w
  for w in $(xdotool search "$@" --classname '^nestwick$' 2>/dev/null); do
    [ "$(xdotool getwindowname "$w" 2>/dev/null)" = "Nestwick" ] || continue
    e2e_is_icon "$w" || echo "$w"
  done
  return 0
}

# The notification-area icon is a small override window of the program's class; until the
# tray host has taken it in, only its size tells it apart.
e2e_is_icon() {
  xprop -id "$1" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _KDE_NET_WM_WINDOW_TYPE_OVERRIDE && return 0
  local WIDTH=0 HEIGHT=0
  eval "$(xdotool getwindowgeometry --shell "$1" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=')"
  [ "$WIDTH" -le 64 ] && [ "$HEIGHT" -le 64 ]
}
e2e_icon() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^nestwick$' 2>/dev/null); do
    e2e_is_icon "$w" && echo "$w"
  done
  return 0
}
e2e_visible_windows() {
  e2e_windows --onlyvisible
}

# The program's open popup menu: an override-redirect window of the program's class that is
# not the icon.
e2e_menu() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^nestwick$' 2>/dev/null); do
    xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
    e2e_is_icon "$w" || echo "$w"
  done
  return 0
}

# The icon's menu: opened with a right click on the icon; KEY then picks an entry, and a
# screenshot named SHOT shows the open menu. The keys go out only once the menu is on the
# screen (a busy machine may take seconds to open it), and the click is repeated if the
# first one was lost.
e2e_icon_menu_pick() {
  local key=$1 shot=${2:-icon-menu} icon attempt
  for attempt in 1 2 3; do
    icon=$(e2e_icon | head -n1)
    [ -n "$icon" ] || e2e_fail "no icon to click"
    xdotool mousemove --window "$icon" 8 8 click 3
    if e2e_wait_quietly 10 '[ -n "$(e2e_menu)" ]'; then
      sleep 0.3
      e2e_screenshot "$shot"
      xdotool key "$key" Return
      e2e_wait_for "the icon's menu to close" '[ -z "$(e2e_menu)" ]'
      return 0
    fi
  done
  e2e_fail "the icon's menu did not open"
}

e2e_instances() {
  pgrep -f -- "^$E2E_BINARY" | wc -l
}
