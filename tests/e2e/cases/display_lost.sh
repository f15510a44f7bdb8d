#!/usr/bin/env bash
# The X server going away under a running game ends the game at once with
# status 255, instead of leaving it hung in its exit handlers.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Lost" 320 240
start_scene 0
Xvfb -displayfd 3 -screen 0 800x600x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { kill "$xvfb_pid"; fail "no X server"; }
display=":$(cat "$work/display")"
(cd "$game" && DISPLAY=$display exec ./brisen >"$work/out" 2>"$work/err") &
game_pid=$!
for _ in $(seq 1 200); do
  DISPLAY=$display xdotool search --onlyvisible --name "^E2E Lost\$" >/dev/null 2>&1 && break
  sleep 0.1
done
kill "$xvfb_pid"
for _ in $(seq 1 100); do kill -0 "$game_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$game_pid" 2>/dev/null; then
  kill -9 "$game_pid"
  fail "the game outlived its display"
fi
wait "$game_pid"
rc=$?
echo "rc=$rc"
[ "$rc" = 255 ] || fail "exit code after the display was lost"
grep -q "display was lost" "$work/err" || fail "no message about the lost display"
pass
