#!/usr/bin/env bash
# The icon on two panels that Debian ships, beside the stand-ins of the other tests: the
# systray plugin of xfce4-panel (XEmbed, and StatusNotifierItem for programs on its bus) and
# the status-notifier and tray plugins of lxqt-panel. On each: the icon is taken in, asks for
# attention while a file needs the user and stops once it does not, says the counts in the
# tooltip's title, and the window comes back when the panel holding the icon goes away.
. "$(dirname "$0")/session.sh" || exit 1
command -v xfce4-panel >/dev/null && command -v lxqt-panel >/dev/null ||
  e2e_fail "xfce4-panel and lxqt-panel are needed (scripts/install-deps.sh)"
e2e_start_display --no-tray-host
export LANG=ja_JP.UTF-8
# The client runs on the Debian interpreter, which has python3-dbus, whatever python3 comes
# first on PATH.
sni() { /usr/bin/python3 "$(dirname "$0")/sni.py" "$@"; }

# Whether a notification area (an XEmbed tray manager) owns the screen's tray selection.
xembed_area_there() {
  /usr/bin/python3 - <<'PY'
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b'_NET_SYSTEM_TRAY_S0', 0)) else 1)
PY
}

sources="$E2E_HOME/sources"
tray="$E2E_HOME/tray"
mkdir -p "$sources" "$tray"
echo "plan" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"

start_xfce_panel() {
  local xml="$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml"
  mkdir -p "$xml"
  cat >"$xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
  xfce4-panel --disable-wm-check >"$E2E_HOME/xfce4-panel.log" 2>&1 &
  panel=$!
  e2e_pids+=("$panel")
  e2e_wait_for "xfce4-panel's notification area" xembed_area_there 120
}

start_lxqt_panel() {
  mkdir -p "$XDG_CONFIG_HOME/lxqt"
  printf 'panels=panel1\n[panel1]\nplugins=statusnotifier,tray\nposition=Bottom\ndesktop=0\n[statusnotifier]\ntype=statusnotifier\n[tray]\ntype=tray\n' \
    >"$XDG_CONFIG_HOME/lxqt/panel.conf"
  lxqt-panel >"$E2E_HOME/lxqt-panel.log" 2>&1 &
  panel=$!
  e2e_pids+=("$panel")
  e2e_wait_for "lxqt-panel's status notifier host" 'sni items' 60
}

stop_panel() {
  kill "$panel"
  wait "$panel" 2>/dev/null || true
}

start_program() {
  # What Qt finds of the notification area goes to the log kept with a failure.
  QT_LOGGING_RULES="qt.qpa.tray=true" "$E2E_BINARY" "$@" >>"$E2E_HOME/nestwick.log" 2>&1 &
  program=$!
  e2e_pids+=("$program")
}

# How many pixels of the attention badge's red the panel along the bottom of the screen shows:
# what the user sees, beside what the item says on the bus.
panel_red() {
  import -display "$DISPLAY" -window root -crop 1024x48+0+720 +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[(),]' 'NR > 1 && $3 > 150 && $4 < 90 && $5 < 90 { n++ } END { print n + 0 }'
}

# The report of a pass that found a problem is closed with its OK button.
close_report() {
  e2e_wait_for "the pass's report" '[ -n "$(e2e_visible_windows)" ]' 90
  xdotool windowactivate --sync "$(e2e_visible_windows | head -n1)" key Return
  e2e_wait_for "the report to close" '[ -z "$(e2e_visible_windows)" ]' 90
}

# attention_round NAME PASS: a missing source asks for attention, and its return clears it, on
# the bus (for an item) and on the panel; PASS runs 更新 from the icon.
attention_round() {
  local name=$1 pass=$2
  rm "$sources/plan.txt"
  $pass "$name-menu"
  [ "$pass" != sni_pass ] || e2e_wait_for "NeedsAttention on $name" '[ "$(sni prop Status)" = NeedsAttention ]' 90
  e2e_wait_for "the attention picture on $name" '[ "$(panel_red)" -gt 0 ]' 90
  e2e_screenshot "$name-attention"
  close_report
  echo "plan" >"$sources/plan.txt"
  $pass "$name-menu-again"
  [ "$pass" != sni_pass ] || e2e_wait_for "Active on $name once the source is back" '[ "$(sni prop Status)" = Active ]' 90
  e2e_wait_for "the plain picture on $name once nothing needs the user" '[ "$(panel_red)" -eq 0 ]' 90
  e2e_screenshot "$name-cleared"
}
sni_pass() { sni click 更新; }
icon_menu_pass() { e2e_icon_menu_pick Down "$1"; }

# ----- lxqt-panel: a StatusNotifierItem -------------------------------------------------------
start_lxqt_panel
start_program
e2e_wait_for "the item on lxqt-panel" 'sni prop Status >/dev/null 2>&1' 90
e2e_wait_for "the window to go to the panel" '[ -z "$(e2e_visible_windows)" ]' 90
rm "$sources/plan.txt"
sni click 更新
e2e_wait_for "NeedsAttention on lxqt-panel" '[ "$(sni prop Status)" = NeedsAttention ]' 90
case "$(sni tooltip | cut -f1)" in
  Nestwick*元ファイルなし*) ;;
  *) e2e_fail "LXQt shows only the title, which lacks the counts: $(sni tooltip)" ;;
esac
close_report
echo "plan" >"$sources/plan.txt"
attention_round lxqt-panel sni_pass
stop_panel
e2e_wait_for "the window once lxqt-panel has gone" '[ -n "$(e2e_visible_windows)" ]' 90
e2e_screenshot lxqt-panel-gone
"$E2E_BINARY" --quit >/dev/null 2>&1 || true
wait "$program" 2>/dev/null || true

# ----- xfce4-panel: a StatusNotifierItem whose attention clears -------------------------------
start_xfce_panel
start_program
e2e_wait_for "the item on xfce4-panel" 'sni prop Status >/dev/null 2>&1' 90
e2e_wait_for "the window to go to the panel" '[ -z "$(e2e_visible_windows)" ]' 90
attention_round xfce4-panel-sni sni_pass
"$E2E_BINARY" --quit >/dev/null 2>&1 || true
wait "$program" 2>/dev/null || true

# ----- xfce4-panel's XEmbed area: a program that reaches no D-Bus host -------------------------
DBUS_SESSION_BUS_ADDRESS=unix:path=$E2E_HOME/no-bus start_program
e2e_wait_for "the XEmbed icon on xfce4-panel" '[ -n "$(e2e_icon)" ]' 90
e2e_wait_for "the window to go to the panel" '[ -z "$(e2e_visible_windows)" ]' 90
e2e_screenshot xfce4-panel-xembed
attention_round xfce4-panel-xembed icon_menu_pass
stop_panel
e2e_wait_for "the window once xfce4-panel has gone" '[ -n "$(e2e_visible_windows)" ]' 90
e2e_screenshot xfce4-panel-gone
echo "PASS"
