#!/usr/bin/env bash
# The script sets a key configuration for player 0 that swaps buttons 0x10
# and 0x20. It translates joypad words on their way into the input history;
# getInputSingle reports the buttons held, untranslated, so Z still reads 16.
# Calls outside the valid players and pads do nothing or answer 0, and a call
# with a wrong argument type is a script error that is printed while the game
# goes on.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Config" 320 240
input_scene '
  input: getInputManager();
  input.setKeyConfig(0, 0x10, 0x20);
  input.setKeyConfig(0, 0x20, 0x10);
  input.setKeyConfig(2, 0x10, 0x20);
  input.setKeyConfig(-1, 0x10, 0x20);
  say("outside " ~ input.getInputSingle(16).to_s ~ " " ~ input.getInputSingle(-1).to_s);
  say("configured");
  input.setKeyConfig("zero", 0x10, 0x20);
  say("not reached");'
body() {
  id=$(wait_window "E2E Config") || { echo "no-window"; return; }
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  if expect_line 1 "init" && expect_line 2 "outside 0 0" && expect_line 3 "configured"; then
    # After the type error's report, the first frame's line.
    n=""
    for _ in $(seq 1 100); do
      n=$(grep -an "^p0 0 p1 0 pad 0$" "$out" | head -n 1 | cut -d: -f1)
      [ -n "$n" ] && break
      sleep 0.1
    done
    [ -n "$n" ] && hold_key down z "p0 16 p1 0 pad 0" && hold_key up z "p0 0 p1 0 pad 0" &&
      hold_key down x "p0 32 p1 0 pad 0" && hold_key up x "p0 0 p1 0 pad 0" &&
      echo "keys-ok"
  fi
  close_and_wait "$id"
}
run_game body
expect_result "^keys-ok$" "the keys did not reach the script as expected"
expect_exit_zero
grep -aq "not reached" "$work/out" && fail "init went on after the type error"
# Between "configured" and the first frame: the error's report (its message
# text is the runtime's Shift-JIS table, hence grep -a).
sed -n '/^configured$/,/^p0 /p' "$work/out" | grep -aq "ArgumentError: XRE1001:setKeyConfig" ||
  fail "the wrong argument type printed no error"
pass
