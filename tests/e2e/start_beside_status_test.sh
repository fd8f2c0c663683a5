#!/usr/bin/env bash
# A start never ends without an instance running: a --status that asks at the same moment, and
# finds none yet, holds the instance lock for a moment, which is no running instance.
. "$(dirname "$0")/session.sh"
e2e_start_display

sources="$E2E_HOME/sources"; tray="$E2E_HOME/tray"
mkdir -p "$sources" "$tray"
echo "plan v1" >"$sources/plan.txt"
e2e_settings "$tray" "$sources/plan.txt"

for attempt in 1 2 3 4 5 6 7 8; do
  ( for _ in $(seq 1 30); do "$E2E_BINARY" --status >/dev/null 2>&1 || true; done ) &
  asking=$!
  sleep 0.05
  "$E2E_BINARY" >>"$E2E_HOME/nestwick.log" 2>&1 &
  pid=$!
  # A start that gave way wrongly leaves nobody to answer: --status would say none runs.
  e2e_wait_quietly 30 '"$E2E_BINARY" --status >/dev/null 2>&1' \
    || e2e_fail "start $attempt left no instance answering"
  kill -0 "$pid" 2>/dev/null || e2e_fail "start $attempt ended by itself with no instance left running"
  wait "$asking"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "start beside --status: all checks passed"
