#!/usr/bin/env bash
# End-to-end case of the network link: two engines, each under its own Xvfb
# server, linked over 127.0.0.1. One listens (player 0), the other connects
# (player 1); they exchange a text each way, then play in lock-step while keys
# are pressed in each window with xdotool. Each engine prints the pair of
# input words of every synchronised frame ("sync N: WORD0 WORD1"): the two
# outputs must be identical frame by frame for 600 frames, with Z pressed in
# the first window showing as button 16 of player 0 and X pressed in the
# second as button 32 of player 1, at the same frames on both sides.
#
# Usage: net_lockstep.sh ENGINE FREE_PORT
#   ENGINE     the engine executable that prints the synchronised pairs
#   FREE_PORT  prints a free TCP port of 127.0.0.1
set -uo pipefail

engine=$1
free_port=$2
frames=600

source "$(dirname "$0")/two_games.sh"

fail() {
  echo "FAIL: $*"
  for side in a b; do
    echo "--- $side stdout (last lines)"; tail -n 15 "$work/$side.out" 2>/dev/null
    echo "--- $side stderr"; cat "$work/$side.err" 2>/dev/null
  done
  exit 1
}

# stage SIDE TITLE SCENE: a game folder with the engine and its scripts.
stage() {
  mkdir -p "$work/$1/data/system" "$work/$1/data/scene"
  cp "$engine" "$work/$1/brisen"
  printf 'TITLE: "%s";\nSCREEN_WIDTH: 320;\nSCREEN_HEIGHT: 240;\n' "$2" >"$work/$1/data/system/system.xtal"
  printf '%s\n' "$3" >"$work/$1/data/scene/start.xtal"
}

common='
synced: 0;
fun say(text) { println(text); stdout.flush(); }
fun listenTexts(net) { net.setRecvHandler(fun(text) { say("text " ~ text); }); }
'

# press DISPLAY TITLE KEY: hold a key in the window for a third of a second.
press() {
  local id
  id=$(DISPLAY=$1 xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | tail -n 1)
  [ -n "$id" ] || return 1
  DISPLAY=$1 timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  DISPLAY=$1 xdotool keydown "$3" && sleep 0.35 && DISPLAY=$1 xdotool keyup "$3"
}

run_once() {
  local port
  port=$("$free_port") || fail "no free port"
  # Player 0 listens, sends a text once linked and starts the synchronisation;
  # it ends the game after 700 synchronised frames.
  stage a "Link A" "$common
fun init(sm) {
  net: getNetworkManager();
  net.startAccept($port, fun(ok) {
    say(\"accept \" ~ ok.to_s);
    if (!ok) { exit(); }
    listenTexts(net);
    net.sendString(\"hello from player 0\");
    net.startKeySync();
  });
  say(\"listening\");
}
fun passive(sm) {
  if (getNetworkManager().isKeySync() != -1) {
    synced = synced + 1;
    if (synced == $frames + 100) { exit(); }
  }
}"
  # Player 1 connects (again each frame until the listener is there), sends
  # a text, and ends once the link is gone after having synchronised.
  stage b "Link B" "$common
pending: false;
linked: false;
fun init(sm) { say(\"connecting\"); }
fun passive(sm) {
  net: getNetworkManager();
  if (!linked && !pending) {
    pending = true;
    net.connect(\"127.0.0.1\", $port, fun(ok) {
      pending = false;
      if (ok) {
        linked = true;
        say(\"connect true\");
        listenTexts(net);
        net.sendString(\"hello from player 1\");
      }
    });
  }
  if (net.isKeySync() != -1) {
    synced = synced + 1;
  } else if (synced > 0) {
    say(\"link ended\");
    exit();
  }
}"
  (cd "$work/a" && DISPLAY=$display_a exec ./brisen >"$work/a.out" 2>"$work/a.err") &
  pids+=($!); local game_a=$!
  wait_for "$work/a.out" '^(listening|accept false)$' 20 || fail "the listener did not start"
  if grep -aq '^accept false$' "$work/a.out"; then return 2; fi   # the port was taken meanwhile
  (cd "$work/b" && DISPLAY=$display_b exec ./brisen >"$work/b.out" 2>"$work/b.err") &
  pids+=($!); local game_b=$!

  wait_for "$work/a.out" '^sync 60:' 30 && wait_for "$work/b.out" '^sync 60:' 30 ||
    fail "the engines did not link and synchronise"
  press "$display_a" "Link A" z || fail "no window to press Z in"
  press "$display_b" "Link B" x || fail "no window to press X in"
  press "$display_a" "Link A" Right && press "$display_b" "Link B" Left

  # Both end by themselves: A after its last frame, B when the link drops.
  both_end 60
  return 0
}

start_display display_a
start_display display_b
for attempt in 1 2 3; do
  run_once && break
  [ "$attempt" = 3 ] && fail "no port could be listened on"
done

grep -aq '^text hello from player 1$' "$work/a.out" || fail "player 0 did not get player 1's text"
grep -aq '^text hello from player 0$' "$work/b.out" || fail "player 1 did not get player 0's text"
grep -aq '^link ended$' "$work/b.out" || fail "player 1 did not see the link end"

grep -a '^sync ' "$work/a.out" | head -n $frames >"$work/a.sync"
grep -a '^sync ' "$work/b.out" | head -n $frames >"$work/b.sync"
[ "$(wc -l <"$work/a.sync")" = $frames ] || fail "player 0 printed fewer than $frames frames"
[ "$(wc -l <"$work/b.sync")" = $frames ] || fail "player 1 printed fewer than $frames frames"
if ! cmp -s "$work/a.sync" "$work/b.sync"; then
  diff "$work/a.sync" "$work/b.sync" | head -n 10
  fail "the two engines played different words"
fi

# The three frames after the reset play no input; each key shows in its
# player's word, on both sides alike (the files are identical).
[ "$(head -n 3 "$work/a.sync" | cut -d' ' -f3- | sort -u)" = "0 0" ] || fail "the first three frames were not empty"
z=0 x=0 right=0 left=0
while read -r _ _ word0 word1; do
  ((word0 & 16)) && z=$((z + 1))
  ((word1 & 32)) && x=$((x + 1))
  ((word0 & 4)) && right=$((right + 1))
  ((word1 & 2)) && left=$((left + 1))
  ((word1 & 16 || word0 & 32)) && fail "a key showed in the other player's word"
done <"$work/a.sync"
echo "frames with Z in player 0: $z, X in player 1: $x, Right in player 0: $right, Left in player 1: $left"
[ "$z" -gt 0 ] || fail "Z pressed in player 0's window never showed"
[ "$x" -gt 0 ] || fail "X pressed in player 1's window never showed"
[ "$right" -gt 0 ] && [ "$left" -gt 0 ] || fail "the arrows never showed"
echo "PASS: net_lockstep"
