#!/usr/bin/env bash
# The demo game in examples/demo: it starts its music, C swaps two buttons
# through the key configuration and back, S halves the music's volume, Space
# stops and restarts the music; Z makes the hero punch (at nothing) and down,
# down-right, right and X throw a fireball that flies into the crate. Its
# once-a-second lines are left out of the check.
source "$(dirname "$0")/../lib.sh" "$@"

cp -r "$repo/examples/demo/." "$game/"
body() {
  id=$(wait_window "Brisen Demo") || { echo "no-window"; return; }
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  # Wait up to 10 s for the $1-th line that reads $2.
  seen() {
    for _ in $(seq 1 100); do
      [ "$(grep -acFx "$2" "$out")" -ge "$1" ] && return 0
      sleep 0.1
    done
    echo "no line '$2' (number $1)"
    return 1
  }
  seen 1 "music: DEMO playing (loops from sample 5513)" &&
    xdotool keydown c && seen 1 "key config: player 0 buttons 16 and 32 swapped" && xdotool keyup c &&
    xdotool keydown z && seen 1 "button 16" && seen 1 "hero: punch hits 0" && xdotool keyup z &&
    xdotool keydown c && seen 1 "key config: player 0 buttons 16 and 32 as they are" && xdotool keyup c &&
    xdotool keydown s && seen 1 "music: volume 128" && xdotool keyup s &&
    xdotool keydown space && seen 1 "music: stopped" && xdotool keyup space &&
    xdotool keydown space && seen 2 "music: DEMO playing (loops from sample 5513)" && xdotool keyup space &&
    xdotool keydown Down && sleep 0.1 && xdotool keydown Right && sleep 0.1 && xdotool keyup Down &&
    sleep 0.1 && xdotool keydown x && sleep 0.1 && xdotool keyup x Right && seen 1 "hero: fireball" &&
    seen 1 "fireball: hits the crate at height 418" &&
    echo "demo-ok"
  close_and_wait "$id"
}
run_game body
expect_result "^demo-ok$" "the demo did not answer its keys"
expect_exit_zero
expected='Brisen demo: press Escape or close the window to quit.
start scene: init (press Z, X, C, A, S, D, Q, W or Space)
music: DEMO playing (loops from sample 5513)
actors: 2 (arrows walk, Z punches, down, down-right, right and X throw)
button 64
key config: player 0 buttons 16 and 32 swapped
hero: punch
button 16
hero: punch hits 0
button 64
key config: player 0 buttons 16 and 32 as they are
button 256
music: volume 128
button 8192
music: stopped
button 8192
music: DEMO playing (loops from sample 5513)
hero: fireball
button 32
fireball: hits the crate at height 418'
[ "$(grep -av '^start scene: [0-9]* s$' "$work/out")" = "$expected" ] || fail "the demo's output"
pass
