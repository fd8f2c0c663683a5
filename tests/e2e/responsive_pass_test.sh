#!/usr/bin/env bash
# While a pass writes back 1,000 edited copies, the program answers: its window opens a menu asked for from the
# keyboard, and --status answers, each within 200 ms;
# --status tells how far the pass has come, and the pass writes every edit back. This measures
# whether the program answers, not how fast it writes.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"
mkdir -p "$sources" "$tray"
count=1000
limit_ms=200
block=$(head -c 65536 /dev/zero | tr '\0' 'x')
files=()
for i in $(seq -w 1 "$count"); do
  printf '%s\n' "$block" >"$sources/f$i.txt"
  files+=("$sources/f$i.txt")
done
e2e_settings "$tray" "${files[@]}"

"$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 & instance=$!
e2e_wait_for "the copies" '[ -f "$tray/Work/f$count.txt" ] && "$E2E_BINARY" --status >/dev/null 2>&1' 60
"$E2E_BINARY" --show
e2e_wait_for "the window" '[ -n "$(e2e_visible_windows)" ]'
window=$(e2e_visible_windows | head -n1)
xdotool windowactivate --sync "$window"

for copy in "$tray"/Work/*.txt; do echo "edited" >>"$copy"; done
# The engine leaves a copy changed in the last two seconds to settle (a pass the user asked for
# waits a few seconds for it, then leaves it for later): the edits are settled first, so that
# the pass writes all of them however slowly the machine made them.
sleep 2.5
"$E2E_BINARY" --update >"$E2E_HOME/update.out" 2>"$E2E_HOME/update.err" & update=$!
( sleep 1.5; e2e_screenshot responsive-pass-progress ) &
/usr/bin/python3 "$(dirname "$0")/probe.py" "$window" "$XDG_RUNTIME_DIR/Nestwick.socket" \
  >"$E2E_HOME/probe.log" 2>&1 || e2e_fail "the probe failed: $(tail -n5 "$E2E_HOME/probe.log")"
wait "$update" || e2e_fail "--update exited with $?: $(cat "$E2E_HOME/update.err")"
e2e_screenshot responsive-pass-done
cp "$E2E_HOME/probe.log" "$E2E_ARTIFACTS/responsive-pass-probe.log"

# The rounds that met the pass: --status said how far it had come.
during=$(grep -E '^menu [0-9]+ status [0-9]+ .+' "$E2E_HOME/probe.log" || true)
rounds=$(printf '%s\n' "$during" | grep -c . || true)
[ "$rounds" -ge 3 ] || e2e_fail "only $rounds rounds met the pass: $(cat "$E2E_HOME/probe.log")"
grep -q "書き戻し中 [0-9]*/$count" <<<"$during" || e2e_fail "--status never told the pass's progress: $during"
# Each answer within 200 ms; on a machine shared with others' builds a round now and then
# waits for a core, so nine answers in ten must be that quick, and none may take a second
# (a window thread that did the pass would miss every round by seconds).
times=$(awk '{ print $2; print $4 }' <<<"$during" | sort -n)
answers=$(grep -c . <<<"$times")
quick=$(awk -v limit="$limit_ms" '$1 <= limit' <<<"$times" | grep -c . || true)
median=$(sed -n "$(((answers + 1) / 2))p" <<<"$times")
slowest=$(tail -n1 <<<"$times")
echo "rounds during the pass: $rounds; answers within $limit_ms ms: $quick of $answers; median $median ms, slowest $slowest ms"
[ $((quick * 10)) -ge $((answers * 9)) ] || e2e_fail "only $quick of $answers answers came within $limit_ms ms:
$during"
[ "$slowest" -lt 1000 ] || e2e_fail "an answer took $slowest ms during the pass:
$during"
grep -q '^menu none' "$E2E_HOME/probe.log" && e2e_fail "the window's menu did not open: $(cat "$E2E_HOME/probe.log")"

for copy in "$sources"/*.txt; do
  [ "$(tail -n1 "$copy")" = "edited" ] || e2e_fail "$copy was not written back"
done

"$E2E_BINARY" --quit >/dev/null 2>&1 || e2e_fail "--quit exited with $?"
wait "$instance" || e2e_fail "the instance exited with $?"
echo "responsive pass: all checks passed"
