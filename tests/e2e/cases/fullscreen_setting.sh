#!/usr/bin/env bash
# "CSettings.fullscreen" asks for the 800 x 600 full-screen mode, whatever
# size the system script gives; the game runs and ends when its window is
# closed.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Full" 320 240
start_scene 0
printf '<CSettings><fullscreen> 1 </fullscreen></CSettings>\n' >"$game/config.dat"
body() {
  id=$(wait_window "E2E Full") || { echo "no-window"; return; }
  sleep 0.3
  xdotool getwindowgeometry "$id" | grep -o 'Geometry: [0-9x]*'
  close_and_wait "$id"
}
run_game body
grep -q "Geometry: 320x240" <<<"$result" && fail "full screen kept the script's size"
grep -Eq "Geometry: (800x600|1024x768)" <<<"$result" || fail "not full screen"
expect_exit_zero
pass
