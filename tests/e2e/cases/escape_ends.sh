#!/usr/bin/env bash
# Escape held ends the game inside the input update with exit code 0.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Escape" 320 240
start_scene 0
body() {
  id=$(wait_window "E2E Escape") || { echo "no-window"; return; }
  sleep 0.3
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  xdotool keydown Escape
  wait_exit
  xdotool keyup Escape
}
run_game body
expect_exit_zero "after Escape"
grep -q "^init$" "$work/out" || fail "init did not run"
pass
