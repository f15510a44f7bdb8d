#!/usr/bin/env bash
# The demo game alone (examples/demo): from the title's menu, Z starts the
# one-player stage. The stage holds still at its frame 300 (demo.txt
# "hold_frame 300"), where a screenshot of the window is compared with the
# reference tests/fixtures/demo/stage_frame_300.png; Space lets it go on.
# Then the keys act on the hero: Right walks (the trace of every frame,
# "trace 1", shows it moving right), Z jumps, and down, down-right, right
# and X, the special move of its command table, throw a fireball, with its
# banner on the screen. Closing the window ends the game with exit code 0.
# Nothing on the way reports a fault (a file that did not load, a script
# error).
#
# Usage: demo_game.sh BRISEN CLOSE_WINDOW SCREENSHOT
#   SCREENSHOT  the e2e_screenshot tool (capture and compare)
# With BRISEN_UPDATE_SCREENSHOT=1 the screenshot taken replaces the
# reference and examples/demo/screenshot.png instead of being compared.
screenshot=$3
source "$(dirname "$0")/lib.sh" "$1" "$2"
reference=$repo/tests/fixtures/demo/stage_frame_300.png

cp -r "$repo/examples/demo/data" "$game/"
printf 'trace 1\nhold_frame 300\n' >>"$game/data/system/demo.txt"
export SCREENSHOT_TOOL=$screenshot SHOT=$work/shot.png
body() {
  id=$(wait_window "Brisen Demo") || { echo "no-window"; return; }
  timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  # Wait up to $2 seconds for a line matching $1.
  seen() {
    for _ in $(seq 1 $(($2 * 10))); do
      grep -aqE "$1" "$out" && return 0
      sleep 0.1
    done
    echo "no line '$1'"
    return 1
  }
  # The hero's x in the last frame traced.
  hero_x() { grep -a '^trace ' "$out" | tail -n 1 | sed 's/.*hero(\([0-9.-]*\),.*/\1/'; }
  walked() {
    for _ in $(seq 1 100); do
      awk -v x="$(hero_x)" 'BEGIN { exit !(x > 300) }' && return 0
      sleep 0.1
    done
    echo "the hero did not walk right: x $(hero_x)"
    return 1
  }
  # Run the key action $2 until a line matching $1 comes (within a second
  # of each try, ten tries): a hero that is being knocked back by a slime
  # lets the keys of that moment pass.
  until_seen() {
    for _ in $(seq 1 10); do
      $2
      for _ in $(seq 1 10); do
        grep -aqE "$1" "$out" && return 0
        sleep 0.1
      done
    done
    echo "no line '$1'"
    return 1
  }
  jump() { xdotool keydown z && sleep 0.15 && xdotool keyup z; }
  special() {
    xdotool keydown Down && sleep 0.1 && xdotool keydown Right && sleep 0.1 && xdotool keyup Down &&
      sleep 0.1 && xdotool keydown x && sleep 0.1 && xdotool keyup x Right
  }
  seen '^title: menu' 30 &&
    xdotool keydown z && seen '^title: 1 PLAYER$' 10 && xdotool keyup z &&
    seen '^stage: holding at frame 300' 60 && sleep 0.5 &&
    { "$SCREENSHOT_TOOL" capture "$id" "$SHOT" || echo "no screenshot"; } &&
    xdotool keydown space && seen '^stage: going on$' 10 && xdotool keyup space &&
    xdotool keydown Right && walked && xdotool keyup Right &&
    until_seen '^hero 1: jump$' jump && sleep 1.5 &&
    until_seen '^hero 1: fireball \(special move\)$' special && seen '^stage: banner FIREBALL!' 10 &&
    sleep 0.5 && echo "demo-ok"
  close_and_wait "$id"
}
run_game body
expect_result "^demo-ok$" "the demo did not answer its keys"
expect_exit_zero
[ -s "$work/shot.png" ] || fail "no screenshot was taken"
# Every file loaded and every script ran: no load fault on standard error
# (the sound library's complaints about a machine without a sound card
# aside), no script error on standard output.
[ -z "$(grep -av '^ALSA lib ' "$work/err")" ] || fail "the game reported faults on standard error"
grep -aqE '^lib::|Error:' "$work/out" && fail "a script error"

if [ "${BRISEN_UPDATE_SCREENSHOT:-}" = 1 ]; then
  mkdir -p "$(dirname "$reference")"
  cp "$work/shot.png" "$reference"
  cp "$work/shot.png" "$repo/examples/demo/screenshot.png"
  echo "the reference and examples/demo/screenshot.png are replaced"
else
  "$screenshot" compare "$reference" "$work/shot.png" || {
    cp "$work/shot.png" "/tmp/demo_game_frame_300.png" 2>/dev/null
    fail "the stage's frame 300 is not the reference's (the screenshot is in /tmp/demo_game_frame_300.png)"
  }
fi

# The frames before the hold are those of the reference: the hero standing
# where it landed; after it the hero walked right, jumped, and cast the
# fireball, which then flew.
grep -a '^trace ' "$work/out" >"$work/trace"
seen_in_trace() { grep -q "$1" "$work/trace" || fail "$2"; }
[ "$(sed -n 300p "$work/trace" | cut -d' ' -f2)" = "300:" ] || fail "the trace has no frame 300 as its 300th line"
sed -n 300p "$work/trace" | grep -q 'hero(150.00,640.00 stand 3)' || fail "the hero is not standing at its start in frame 300"
seen_in_trace 'hero([0-9.]*,[0-9.]* walk' "the hero never walked"
seen_in_trace 'hero([0-9.]*,[0-9.]* jump' "the hero never jumped"
seen_in_trace 'hero([0-9.]*,[0-9.]* cast' "the hero never cast"
seen_in_trace 'fireball(' "no fireball flew"
pass
