#!/usr/bin/env bash
# The window shows the system script's title and size; closing it ends the
# game with exit code 0 after "init" and some frames.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Window" 640 480
start_scene 0
body() {
  id=$(wait_window "E2E Window") || { echo "no-window"; return; }
  xdotool getwindowgeometry "$id" | grep -o 'Geometry: [0-9x]*'
  sleep 0.5
  close_and_wait "$id"
}
run_game body
expect_result "Geometry: 640x480" "window size"
expect_exit_zero "after closing the window"
[ "$(head -n 1 "$work/out")" = "init" ] || fail "first line is not init"
grep -q "^passive 3$" "$work/out" || fail "no frames ran"
pass
