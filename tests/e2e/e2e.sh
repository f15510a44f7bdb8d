#!/usr/bin/env bash
# End-to-end cases of the real executable: each stages a small game folder
# (the executable with a data folder beside it) in a fresh temporary folder,
# runs it under its own Xvfb server, drives it with xdotool, and checks what it
# printed and how it ended.
#
# Usage: e2e.sh CASE BRISEN CLOSE_WINDOW [ARCHIVE_KEY]
set -uo pipefail

case_name=$1
brisen=$2
close_window=$3
archive_key=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game=$work/game
mkdir -p "$game/data/system" "$game/data/scene"
cp "$brisen" "$game/brisen"

fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out" 2>/dev/null
  echo "--- stderr"; cat "$work/err" 2>/dev/null
  exit 1
}

system_script() {  # title width height
  printf 'TITLE: "%s";\nSCREEN_WIDTH: %s;\nSCREEN_HEIGHT: %s;\n' "$1" "$2" "$3" >"$game/data/system/system.xtal"
}

# The start scene prints from "init" and every "passive", and calls exit after
# $1 frames (0: never).
start_scene() {
  cat >"$game/data/scene/start.xtal" <<EOF
frames: 0;
fun init(sm) {
  println("init");
}
fun passive(sm) {
  frames = frames + 1;
  println("passive " ~ frames.to_s);
  if (frames == $1) {
    exit();
  }
}
EOF
}

# Runs the body (a shell function) with DISPLAY set to a fresh Xvfb and the
# game running in the background; the game's pid is in $game_pid. A game the
# body leaves running (a failed case) is killed with the display, so it
# cannot load the machine for the cases after it.
with_display() {
  local body=$1
  xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
    cd '$game'
    ./brisen >'$work/out' 2>'$work/err' &
    game_pid=\$!
    trap 'kill -9 \$game_pid 2>/dev/null' EXIT
    $(declare -f "$body" wait_window wait_exit expect_line hold_key)
    close_window='$close_window'
    out='$work/out'
    caption='${caption:-}'
    $body
  "
}

# Shared by the bodies: wait up to 20 s for a window with the title $1 that
# has been mapped for half a second (SDL may replace its first window while
# it sets up the renderer or the full-screen mode); prints the newest id.
wait_window() {
  local id="" seen=0
  for _ in $(seq 1 200); do
    kill -0 "$game_pid" 2>/dev/null || return 1
    local now
    now=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
    if [ -n "$now" ] && [ "$now" = "$id" ]; then
      seen=$((seen + 1))
      [ "$seen" -ge 5 ] && { echo "$id"; return 0; }
    else
      id=$now
      seen=0
    fi
    sleep 0.1
  done
  return 1
}

# Wait up to 20 s for the game to end; prints its exit status.
wait_exit() {
  for _ in $(seq 1 200); do
    if ! kill -0 "$game_pid" 2>/dev/null; then
      wait "$game_pid"
      echo "rc=$?"
      return 0
    fi
    sleep 0.1
  done
  kill "$game_pid"
  echo "rc=timeout"
}

# A start scene that prints, whenever it changes, what getInputSingle reports
# for pad 1, pad 2 and pad 1 without its keyboard keys; "init" first runs the
# script text $1. Each line is flushed, so the bodies can poll the output.
input_scene() {
  cat >"$game/data/scene/start.xtal" <<EOF
last: "";
fun say(text) {
  println(text);
  stdout.flush();
}
fun init(sm) {
  say("init");
  $1
}
fun passive(sm) {
  input: getInputManager();
  now: "p0 " ~ input.getInputSingle(0).to_s ~ " p1 " ~ input.getInputSingle(1).to_s ~
       " pad " ~ input.getInputSingle(0, pad_only: true).to_s;
  if (now != last) {
    say(now);
    last = now;
  }
}
EOF
}

# Shared by the bodies: wait up to 10 s for line $1 of the game's output;
# succeed when it reads $2, fail at once when it reads anything else.
expect_line() {
  local line
  for _ in $(seq 1 100); do
    line=$(sed -n "$1p" "$out")
    if [ -n "$line" ]; then
      [ "$line" = "$2" ] && return 0
      echo "line $1: '$line', expected '$2'"
      return 1
    fi
    kill -0 "$game_pid" 2>/dev/null || { echo "the game ended before line $1"; return 1; }
    sleep 0.1
  done
  echo "line $1 never came (expected '$2')"
  return 1
}

# Shared by the bodies: press ("down") or release ("up") the key $2 (an
# xdotool key name), then wait for the next output line, number $n
# (incremented), to read $3.
hold_key() {
  xdotool "key$1" "$2"
  n=$((n + 1))
  expect_line "$n" "$3"
}

case $case_name in
  window_title_size_close)
    # The window shows the system script's title and size; closing it ends
    # the game with exit code 0 after "init" and some frames.
    system_script "E2E Window" 640 480
    start_scene 0
    body() {
      id=$(wait_window "E2E Window") || { echo "no-window"; return; }
      xdotool getwindowgeometry "$id" | grep -o 'Geometry: [0-9x]*'
      sleep 0.5
      "$close_window" "$id"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "Geometry: 640x480" <<<"$result" || fail "window size"
    grep -q "rc=0" <<<"$result" || fail "exit code after closing the window"
    [ "$(head -n 1 "$work/out")" = "init" ] || fail "first line is not init"
    grep -q "^passive 3$" "$work/out" || fail "no frames ran"
    ;;

  script_exit_after_frames)
    # exit() from "passive" of the fifth frame: exactly five frames, code 0.
    system_script "E2E Exit" 320 240
    start_scene 5
    body() { wait_exit; }
    result=$(with_display body)
    echo "$result"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    expected=$'init\npassive 1\npassive 2\npassive 3\npassive 4\npassive 5'
    [ "$(cat "$work/out")" = "$expected" ] || fail "output"
    ;;

  escape_ends)
    # Escape held ends the game inside the input update with exit code 0.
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
    result=$(with_display body)
    echo "$result"
    grep -q "rc=0" <<<"$result" || fail "exit code after Escape"
    grep -q "^init$" "$work/out" || fail "init did not run"
    ;;

  fullscreen_setting)
    # "CSettings.fullscreen" asks for the 800 x 600 full-screen mode, whatever
    # size the system script gives; the game runs and ends with exit().
    system_script "E2E Full" 320 240
    start_scene 0
    printf '<CSettings><fullscreen> 1 </fullscreen></CSettings>\n' >"$game/config.dat"
    body() {
      id=$(wait_window "E2E Full") || { echo "no-window"; return; }
      sleep 0.3
      xdotool getwindowgeometry "$id" | grep -o 'Geometry: [0-9x]*'
      "$close_window" "$id"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "Geometry: 320x240" <<<"$result" && fail "full screen kept the script's size"
    grep -Eq "Geometry: (800x600|1024x768)" <<<"$result" || fail "not full screen"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    ;;

  archived_scripts)
    # The system script and the start scene exist only inside data.dat, a zip
    # archive made with the build's archive key: the engine finds both there.
    system_script "E2E Archive" 320 240
    start_scene 90
    (cd "$game/data" && zip -q ${archive_key:+-P "$archive_key"} -r ../data.dat system scene) || fail "zip"
    rm -rf "$game/data/system" "$game/data/scene"
    body() {
      id=$(wait_window "E2E Archive") && echo "window"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "^window$" <<<"$result" || fail "the archived system script's title"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    expected="init"$'\n'"$(seq 1 90 | sed 's/^/passive /')"
    [ "$(cat "$work/out")" = "$expected" ] || fail "the archived scene did not run"
    ;;

  compile_error_box)
    # A start scene that does not compile holds the game in the error box;
    # fixing the file and closing the box lets it compile and run.
    system_script "E2E Box" 320 240
    start_scene 3
    cp "$game/data/scene/start.xtal" "$work/fixed.xtal"
    printf 'fun init(sm) {\n' >"$game/data/scene/start.xtal"
    body() {
      box=""
      for _ in $(seq 1 100); do
        # The caption is a UTF-8 window name, which xwininfo lists as is.
        box=$(xwininfo -root -tree 2>/dev/null | grep -F "\"$caption" | awk '{print $1}' | tail -n 1)
        [ -n "$box" ] && break
        sleep 0.2
      done
      [ -n "$box" ] || { echo "no-box"; return; }
      echo "box"
      cp ../fixed.xtal data/scene/start.xtal   # the body runs in the game folder
      sleep 0.3
      "$close_window" "$box"
      wait_exit
    }
    result=$(caption="コンパイルエラー" with_display body)
    echo "$result"
    grep -q "^box$" <<<"$result" || fail "no compile-error box"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    expected=$'init\npassive 1\npassive 2\npassive 3'
    [ "$(cat "$work/out")" = "$expected" ] || fail "the fixed scene did not run"
    grep -q "XRE1016" "$work/err" || fail "the compile error is not on standard error"
    ;;

  input_single_keys)
    # Keys pressed on the X server reach the script through getInputSingle:
    # the lowest button held on pad 1 (Z 16, X 32, C 64, A 128), never a
    # direction, the pad-2 keyboard keys on pad 2 (Period 16), and nothing
    # with pad_only, as no joypad is attached. Each key is held until the
    # scene has printed what it saw.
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
      "$close_window" "$id"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "^keys-ok$" <<<"$result" || fail "the keys did not reach the script as expected"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    ;;

  key_config_from_script)
    # The script sets a key configuration for player 0 that swaps buttons
    # 0x10 and 0x20. It translates joypad words on their way into the input
    # history; getInputSingle reports the buttons held, untranslated, so Z
    # still reads 16. Calls outside the valid players and pads do nothing or
    # answer 0, and a call with a wrong argument type is a script error that
    # is printed while the game goes on.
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
      "$close_window" "$id"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "^keys-ok$" <<<"$result" || fail "the keys did not reach the script as expected"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    grep -aq "not reached" "$work/out" && fail "init went on after the type error"
    # Between "configured" and the first frame: the error's report (its
    # message text is the runtime's Shift-JIS table, hence grep -a).
    sed -n '/^configured$/,/^p0 /p' "$work/out" | grep -aq "ArgumentError: XRE1001:setKeyConfig" ||
      fail "the wrong argument type printed no error"
    ;;

  actor_motion_keys)
    # An actor type read from its preset file: "walk" moves 2 pixels a frame
    # and loops on its picture, "stand" loops without moving. The type's
    # "passive" switches motions on Z and X (keep: a held key does not
    # restart the motion) and turns the actor once per press of C. The scene
    # prints the actor's horizontal step whenever it changes, and A prints
    # the position and exits.
    system_script "E2E Actors" 320 240
    mkdir -p "$game/data/actor/walker/code"
    move_command() {  # class attributes, object id, script attributes, move_x
      printf '<px %s object_id="%s">\n<script%s></script>\n<move_x>%s</move_x>\n<move_x_disable>0</move_x_disable>\n<move_y>0</move_y>\n<move_y_disable>1</move_y_disable>\n<grav_x>0</grav_x>\n<grav_x_disable>1</grav_x_disable>\n<grav_y>0</grav_y>\n<grav_y_disable>1</grav_y_disable>\n<grav_x_limit>0</grav_x_limit>\n<grav_x_limit_disable>1</grav_x_limit_disable>\n<grav_y_limit>0</grav_y_limit>\n<grav_y_limit_disable>1</grav_y_limit_disable>\n</px>\n' "$1" "$2" "$3" "$4"
    }
    {
      cat <<'PRESET'
<?xml version="1.0" encoding="UTF-8" standalone="yes" ?>
<!DOCTYPE boost_serialization>
<boost_serialization signature="serialization::archive" version="3">
<Preset class_id="0" tracking_level="0" version="2">
<motion_map class_id="1" tracking_level="0" version="0">
<count>2</count>
<item class_id="2" tracking_level="0" version="0">
<first>stand</first>
<second class_id="3" tracking_level="0" version="0">
<count>3</count>
<item class_id="4" tracking_level="0" version="1">
PRESET
      move_command 'class_id="5" class_name="CScriptMove" tracking_level="1" version="2"' _0 ' class_id="6" tracking_level="0" version="0"' 0
      cat <<'PRESET'
</item>
<item>
<px class_id="7" class_name="CScriptImg" tracking_level="1" version="1" object_id="_1">
<script></script>
<img_key>none.png</img_key>
<img_wait>1</img_wait>
<img_x>0</img_x>
<img_y>0</img_y>
<img_offset_x>8</img_offset_x>
<img_offset_y>16</img_offset_y>
</px>
</item>
<item>
<px class_id="8" class_name="CScriptTransition" tracking_level="1" version="1" object_id="_2">
<script></script>
<motion>stand</motion>
<step>1</step>
</px>
</item>
</second>
</item>
<item>
<first>walk</first>
<second>
<count>3</count>
<item>
PRESET
      move_command 'class_id_reference="5"' _3 '' 2
      cat <<'PRESET'
</item>
<item>
<px class_id_reference="7" object_id_reference="_1"></px>
</item>
<item>
<px class_id_reference="8" object_id="_4">
<script></script>
<motion>walk</motion>
<step>1</step>
</px>
</item>
</second>
</item>
</motion_map>
<tex_scale>1</tex_scale>
<texture_list class_id="9" tracking_level="0" version="0">
<count>0</count>
</texture_list>
<xtal_passive>1</xtal_passive>
</Preset>
</boost_serialization>
PRESET
    } >"$game/data/actor/walker/code/preset.act"
    cat >"$game/data/actor/walker/code/script.xtal" <<'SCRIPT'
fun passive(actor) {
  held: getInputManager().getInputSingle(0);
  if (held == 16) { actor.transition("stand", 0, true); }
  if (held == 32) { actor.transition("walk", 0, true); }
  if (held == 64) {
    if (!actor.vars["c"]) { actor.turn(); }
    actor.vars["c"] = true;
  } else {
    actor.vars["c"] = false;
  }
}
SCRIPT
    cat >"$game/data/scene/start.xtal" <<'SCENE'
walker: null;
lastX: 0;
lastStep: null;
fun say(text) {
  println(text);
  stdout.flush();
}
fun init(sm) {
  sm.addSlotActorUpdate(0);
  sm.addSlotActorRender(1, true, 1000, -1000);
  walker = getActorManager().add("walker", "walk", 0);
  walker.setPos(10, 20);
  lastX = walker.getX();
  say("init " ~ getActorManager().GetAllActor().size.to_s);
}
fun passive(sm) {
  x: walker.getX();
  step: (x - lastX).to_i;
  lastX = x;
  if (step != lastStep) {
    say("step " ~ step.to_s);
    lastStep = step;
  }
  if (getInputManager().getInputSingle(0) == 128) {
    say("at " ~ walker.getX().to_i.to_s ~ " " ~ walker.getY().to_i.to_s ~ " turned " ~ walker.isTurn().to_s);
    exit();
  }
}
SCENE
    body() {
      id=$(wait_window "E2E Actors") || { echo "no-window"; return; }
      timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
      n=2
      expect_line 1 "init 1" && expect_line 2 "step 2" &&
        hold_key down z "step 0" && xdotool keyup z &&
        hold_key down x "step 2" && xdotool keyup x &&
        hold_key down c "step -2" && xdotool keyup c &&
        hold_key down z "step 0" && xdotool keyup z &&
        xdotool keydown a && wait_exit && echo "actors-ok"
      xdotool keyup a
    }
    result=$(with_display body)
    echo "$result"
    grep -q "^actors-ok$" <<<"$result" || fail "the actor did not follow its keys"
    grep -q "rc=0" <<<"$result" || fail "exit code"
    # Right, standing, right again, then left: the walker ends facing left,
    # at its start's height, a whole number of 2-pixel steps from its start.
    at=$(grep -a "^at " "$work/out") || fail "no position line"
    echo "$at"
    read -r _ x y _ turned <<<"$at"
    [ "$y" = 20 ] && [ "$turned" = true ] || fail "position line: $at"
    [ $(( (x - 10) % 2 )) -eq 0 ] || fail "x is not the start plus whole steps: $at"
    ;;

  demo_game)
    # The demo game in examples/demo: it starts its music, C swaps two
    # buttons through the key configuration and back, S halves the music's
    # volume, Space stops and restarts the music; Z makes the hero punch (at
    # nothing) and down, down-right, right and X throw a fireball that flies
    # into the crate. Its once-a-second lines are left out of the check.
    cp -r "$(dirname "$0")/../../examples/demo/." "$game/"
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
        xdotool keydown Down && sleep 0.05 && xdotool keydown Right && sleep 0.05 && xdotool keyup Down &&
        sleep 0.05 && xdotool keydown x && sleep 0.05 && xdotool keyup x Right && seen 1 "hero: fireball" &&
        seen 1 "fireball: hits the crate at height 418" &&
        echo "demo-ok"
      "$close_window" "$id"
      wait_exit
    }
    result=$(with_display body)
    echo "$result"
    grep -q "^demo-ok$" <<<"$result" || fail "the demo did not answer its keys"
    grep -q "rc=0" <<<"$result" || fail "exit code"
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
    ;;

  no_display_fails)
    # Without any display the kit cannot start: exit code -1 (status 255),
    # and the start scene never runs.
    system_script "E2E None" 320 240
    start_scene 1
    (cd "$game" && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11 ./brisen >"$work/out" 2>"$work/err")
    rc=$?
    echo "rc=$rc"
    [ "$rc" = 255 ] || fail "exit code without a display"
    grep -q "init" "$work/out" && fail "the scene ran without a kit"
    ;;

  display_lost)
    # The X server going away under a running game ends the game at once
    # with status 255, instead of leaving it hung in its exit handlers.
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
    ;;

  *)
    echo "unknown case $case_name"
    exit 2
    ;;
esac
echo "PASS: $case_name"
