# The shared part of the end-to-end cases (tests/e2e/cases/*.sh), sourced by
# each case with the case's arguments: BRISEN CLOSE_WINDOW [ARCHIVE_KEY].
#
# It stages a small game folder (the executable with a data folder beside it)
# in a fresh temporary folder, and offers the helpers the cases share:
# writing the system script and start scenes, running the game under its own
# Xvfb server with a body that drives it with xdotool, and checking what the
# game printed and how it ended.
set -uo pipefail

case_name=$(basename "$0" .sh)
brisen=$1
close_window=$2
archive_key=${3:-}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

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

pass() { echo "PASS: $case_name"; }

system_script() {  # title width height
  printf 'TITLE: "%s";\nSCREEN_WIDTH: %s;\nSCREEN_HEIGHT: %s;\n' "$1" "$2" "$3" >"$game/data/system/system.xtal"
}

# The start scene prints from "init" and every "passive", and calls exit after
# $1 frames (0: never).
start_scene() {
  cat >"$game/data/scene/start.xtal" <<EOS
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
EOS
}

# A start scene that prints, whenever it changes, what getInputSingle reports
# for pad 1, pad 2 and pad 1 without its keyboard keys; "init" first runs the
# script text $1. Each line is flushed, so the bodies can poll the output.
input_scene() {
  cat >"$game/data/scene/start.xtal" <<EOS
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
EOS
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
    $(declare -f "$body" wait_window wait_exit close_and_wait expect_line hold_key)
    close_window='$close_window'
    out='$work/out'
    caption='${caption:-}'
    $body
  "
}

# Runs the game with the body (with_display); what the body printed is in
# $result, and on standard output for the test log.
run_game() {
  result=$(with_display "$1")
  echo "$result"
}

# Fails the case with message $2 unless a line of $result matches $1.
expect_result() {
  grep -q "$1" <<<"$result" || fail "$2"
}

# The game ended with exit code 0.
expect_exit_zero() {
  expect_result "rc=0" "exit code${1:+ $1}"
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

# Shared by the bodies: wait up to 20 s for the game to end; prints its exit
# status.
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

# Shared by the bodies: close the window $1, then wait_exit.
close_and_wait() {
  "$close_window" "$1"
  wait_exit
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
