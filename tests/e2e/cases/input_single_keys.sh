#!/usr/bin/env bash
# Keys pressed on the X server reach the script through getInputSingle: the
# lowest button held on pad 1 (Z 16, X 32, C 64, A 128), never a direction,
# the pad-2 keyboard keys on pad 2 (Period 16), and nothing with pad_only, as
# no joypad is attached. Each key is held until the scene has printed what it
# saw.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Keys" 320 240
input_scene ""
body() {
  id=$(wait_window "E2E Keys") || { echo "no-window"; return; }
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  n=2
  expect_line 1 "init" && expect_line 2 "p0 0 p1 0 pad 0" &&
    hold_key down z "p0 16 p1 0 pad 0" && hold_key up z "p0 0 p1 0 pad 0" &&
    hold_key down x "p0 32 p1 0 pad 0" && hold_key up x "p0 0 p1 0 pad 0" &&
    xdotool keydown Down && hold_key down c "p0 64 p1 0 pad 0" &&
    hold_key up c "p0 0 p1 0 pad 0" && xdotool keyup Down &&
    hold_key down a "p0 128 p1 0 pad 0" && hold_key down x "p0 32 p1 0 pad 0" &&
    hold_key up x "p0 128 p1 0 pad 0" && hold_key up a "p0 0 p1 0 pad 0" &&
    hold_key down period "p0 0 p1 16 pad 0" && hold_key up period "p0 0 p1 0 pad 0" &&
    echo "keys-ok"
  close_and_wait "$id"
}
run_game body
expect_result "^keys-ok$" "the keys did not reach the script as expected"
expect_exit_zero
pass
