#!/usr/bin/env bash
# On a desktop that takes icons over D-Bus the program's icon is a StatusNotifierItem: a
# stand-in watcher with a host on the session bus (and no XEmbed tray) gets the item, its
# title, tooltip and menu; Activate shows the window, the menu's entries run their actions,
# a file that needs the user keeps the item at NeedsAttention until it is resolved, and the
# icon moves between the D-Bus host and an XEmbed area as they come and go, never in both.
. "$(dirname "$0")/session.sh"
e2e_start_display --no-tray-host

# The stand-in and its client run on the Debian interpreter, which has python3-dbus and
# python3-gi, whatever python3 comes first on PATH.
sni_py="$(dirname "$0")/sni.py"
sni() { /usr/bin/python3 "$sni_py" "$@"; }
start_watcher() {
  /usr/bin/python3 "$sni_py" watcher >>"$E2E_HOME/watcher.log" 2>&1 &
  watcher=$!
  e2e_pids+=($watcher)
  e2e_wait_for "the stand-in watcher" 'sni items'
}
start_watcher

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"
mkdir -p "$sources" "$tray"
echo "plan" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"

"$E2E_BINARY" >"$E2E_HOME/nestwick.log" 2>&1 &
pid=$!
e2e_wait_for "the item to register" '[ "$(sni items)" = "org.kde.StatusNotifierItem-$pid-1" ]'
[ -f "$tray/Work/plan.txt" ] || e2e_fail "the tray was not filled"
# The window went to the notification area, and the icon is not in XEmbed as well.
[ -z "$(e2e_visible_windows)" ] || e2e_fail "the window is shown although the item is there"
[ -z "$(e2e_icon)" ] || e2e_fail "an XEmbed icon beside the item"

expect() { # expect WHAT GOT WANTED
  [ "$2" = "$3" ] || e2e_fail "$1 is '$2', not '$3'"
}
expect "the title" "$(sni prop Title)" "Nestwick"
expect "the status" "$(sni prop Status)" "Active"
expect "ItemIsMenu" "$(sni prop ItemIsMenu)" "0"
case "$(sni tooltip | cut -f1)" in
  Nestwick*) ;;
  *) e2e_fail "the tooltip's title does not start with the program's name: $(sni tooltip)" ;;
esac
expect "the menu" "$(sni menu | cut -f2-)" "$(printf 'standard\t更新\ttrue\nseparator\t\ttrue\nstandard\t設定...\ttrue\nstandard\t終了\ttrue')"

sni activate
e2e_wait_for "the window after Activate" '[ -n "$(e2e_visible_windows)" ]'
main=$(e2e_visible_windows | head -n1)
xdotool windowminimize "$main"
e2e_wait_for "the window to go back to the icon" '[ -z "$(e2e_visible_windows)" ]'

# A pass from the menu finds the source gone: the item asks for attention and the pass's
# report comes up in a box.
rm "$sources/plan.txt"
sni click 更新
e2e_wait_for "NeedsAttention" '[ "$(sni prop Status)" = NeedsAttention ]'
e2e_wait_for "the pass's report" '[ -n "$(e2e_visible_windows)" ]'
e2e_screenshot status-notifier-attention
sleep 0.3
xdotool windowactivate --sync "$(e2e_visible_windows | head -n1)" key Return
e2e_wait_for "the report to close" '[ -z "$(e2e_visible_windows)" ]'
case "$(sni tooltip | cut -f2)" in
  *元ファイルなし*) ;;
  *) e2e_fail "the tooltip does not tell of the missing source: $(sni tooltip)" ;;
esac
# Hosts that show only the tooltip's title (LXQt's) show the counts too.
case "$(sni tooltip | cut -f1)" in
  Nestwick*元ファイルなし*) ;;
  *) e2e_fail "the tooltip's title does not tell of the missing source: $(sni tooltip)" ;;
esac
# Still asking some seconds later: the status holds while the state lasts.
sleep 3
expect "the status while the source is missing" "$(sni prop Status)" "NeedsAttention"

echo "plan" >"$sources/plan.txt"
sni click 更新
e2e_wait_for "Active once the source is back" '[ "$(sni prop Status)" = Active ]'

# The host goes away: with no other notification area the window comes back; an XEmbed area
# that turns up then gets the icon, and a D-Bus host that comes back takes it over again.
kill "$watcher"
e2e_wait_for "the window once the host has gone" '[ -n "$(e2e_visible_windows)" ]'
[ -z "$(e2e_icon)" ] || e2e_fail "an XEmbed icon without an XEmbed area"
e2e_start_tray_host
e2e_wait_for "the icon in the XEmbed area" '[ -n "$(e2e_icon)" ]' 20
start_watcher
e2e_wait_for "the item to register again" '[ "$(sni items)" = "org.kde.StatusNotifierItem-$pid-1" ]'
e2e_wait_for "the XEmbed icon to go" '[ -z "$(e2e_icon)" ]'
e2e_screenshot status-notifier-back

sni click 終了
wait "$pid" || e2e_fail "exit code $? after 終了"
[ ! -e "$tray/Work" ] || e2e_fail "the sub-folder stayed after closing"
[ -z "$(sni items)" ] || e2e_fail "the item stayed registered after the end: $(sni items)"
echo "status notifier: all checks passed"
