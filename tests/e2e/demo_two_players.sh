#!/usr/bin/env bash
# The demo game's two-player mode: two engines, each with the demo's data
# folder and under its own Xvfb server, linked over 127.0.0.1. In the first
# the menu hosts a game, in the second it joins it: the address offered is
# the one of data/system/demo.txt, 127.0.0.11 here, which the keys edit into
# 127.0.0.1 (left onto the last digit, down twice: 1, 0, then the space that
# ends the address). Z in the host's window starts the stage on both. Then keys are pressed in each window: the first player walks,
# jumps and punches, the second walks and throws a fireball with the special
# move. Both print every stage frame's state (demo.txt "trace 1") and end
# after frame 1200 ("end_frame 1200"): the two records, and the events
# between them, must be identical line for line, and show each player's keys
# acting on that player's hero.
#
# Usage: demo_two_players.sh BRISEN FREE_PORT
#   BRISEN     the engine executable
#   FREE_PORT  prints a free TCP port of 127.0.0.1
set -uo pipefail

brisen=$1
free_port=$2
frames=1200
repo=$(cd "$(dirname "$0")/../.." && pwd)

source "$(dirname "$0")/two_games.sh"

fail() {
  echo "FAIL: $*"
  for side in a b; do
    echo "--- $side stdout (without the trace)"; grep -av '^trace ' "$work/$side.out" 2>/dev/null | tail -n 30
    echo "--- $side stdout (last trace lines)"; grep -a '^trace ' "$work/$side.out" 2>/dev/null | tail -n 3
    echo "--- $side stderr"; grep -av '^ALSA' "$work/$side.err" 2>/dev/null | tail -n 20
  done
  exit 1
}

# stage SIDE PORT: a game folder with the engine and the demo's data, its
# settings asking for the port, the trace and the end frame.
stage() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  cp "$brisen" "$work/$1/brisen"
  cp -r "$repo/examples/demo/data" "$work/$1/"
  printf 'port %s\ntrace 1\nend_frame %s\n' "$2" "$frames" >>"$work/$1/data/system/demo.txt"
}

# The last stage frame a side has traced.
traced() {
  grep -a '^trace ' "$work/$1.out" 2>/dev/null | tail -n 1 | sed 's/^trace \([0-9]*\):.*/\1/'
}

# Wait up to $3 seconds for side $1 to have traced frame $2.
wait_frame() {
  for _ in $(seq 1 $(($3 * 10))); do
    [ "$(traced "$1")" -ge "$2" ] 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# window DISPLAY: the game window's id, focused.
window() {
  local id
  id=$(DISPLAY=$1 xdotool search --onlyvisible --name '^Brisen Demo$' 2>/dev/null | tail -n 1)
  [ -n "$id" ] || return 1
  DISPLAY=$1 timeout 5 xdotool windowfocus --sync "$id" 2>/dev/null
  echo "$id"
}

# key DISPLAY KEY [SECONDS]: hold a key in the game's window.
key() {
  window "$1" >/dev/null || fail "no window on $1"
  DISPLAY=$1 xdotool keydown "$2" && sleep "${3:-0.15}" && DISPLAY=$1 xdotool keyup "$2"
  sleep 0.1
}

# until_seen FILE PATTERN ACTION...: run the action until a line matching
# the pattern comes (within a second of each try, ten tries): a hero that a
# slime is knocking back lets the keys of that moment pass.
until_seen() {
  local file=$1 pattern=$2
  shift 2
  for _ in $(seq 1 10); do
    "$@"
    wait_for "$file" "$pattern" 1 && return 0
  done
  return 1
}

# special DISPLAY: down, down and forward, forward, X (the hero faces right).
special() {
  window "$1" >/dev/null || fail "no window on $1"
  DISPLAY=$1 xdotool keydown Down && sleep 0.1 && DISPLAY=$1 xdotool keydown Right && sleep 0.1 &&
    DISPLAY=$1 xdotool keyup Down && sleep 0.1 && DISPLAY=$1 xdotool keydown x && sleep 0.1 &&
    DISPLAY=$1 xdotool keyup x Right
  sleep 0.1
}

run_once() {
  local port
  port=$("$free_port") || fail "no free port"
  stage a "$port"
  stage b "$port"
  echo "address 127.0.0.11" >>"$work/b/data/system/demo.txt"
  (cd "$work/a" && DISPLAY=$display_a exec ./brisen >"$work/a.out" 2>"$work/a.err") &
  pids+=($!); game_a=$!
  wait_for "$work/a.out" '^title: menu' 30 || fail "the first game shows no menu"
  key "$display_a" Down
  key "$display_a" z
  wait_for "$work/a.out" '^title: (hosting on port|hosting ended)' 20 || fail "the first game does not host"
  wait_for "$work/a.out" '^title: hosting ended' 1 && return 2   # the port was taken meanwhile
  (cd "$work/b" && DISPLAY=$display_b exec ./brisen >"$work/b.out" 2>"$work/b.err") &
  pids+=($!); game_b=$!
  wait_for "$work/b.out" '^title: menu' 30 || fail "the second game shows no menu"
  key "$display_b" Down
  key "$display_b" Down
  key "$display_b" z
  wait_for "$work/b.out" '^title: JOIN A 2 PLAYER GAME$' 10 || fail "the second game did not choose to join"
  key "$display_b" Left
  key "$display_b" Down
  key "$display_b" Down
  key "$display_b" z
  wait_for "$work/b.out" '^title: joining 127\.0\.0\.1 port '"$port"'$' 10 || fail "the second game did not join"
  wait_for "$work/a.out" '^title: lock-step on, this side is player 1$' 30 &&
    wait_for "$work/b.out" '^title: lock-step on, this side is player 2$' 30 || fail "the games did not link"
  return 0
}

start_display display_a 1024x768x24
start_display display_b 1024x768x24
for attempt in 1 2 3; do
  run_once && break
  [ "$attempt" = 3 ] && fail "no port could be listened on"
  kill -9 "$game_a" 2>/dev/null
done

# Z in the host's window starts both.
key "$display_a" z
wait_for "$work/a.out" '^stage: 2 player' 30 && wait_for "$work/b.out" '^stage: 2 player' 30 ||
  fail "the stage did not start on both"
wait_frame a 100 60 && wait_frame b 100 60 || fail "the stage does not run"

# The players' keys, the control being on from frame 90.
key "$display_a" Right 1.0
key "$display_b" Right 0.4
until_seen "$work/a.out" '^hero 1: jump$' key "$display_a" z || fail "player 1 cannot jump"
until_seen "$work/b.out" '^hero 2: fireball' special "$display_b" || fail "player 2's special move did not come"
until_seen "$work/a.out" '^hero 1: punch$' key "$display_a" x || fail "player 1 cannot punch"
key "$display_b" Left 0.3

both_end 90
for side in a b; do
  [ -z "$(grep -av '^ALSA lib ' "$work/$side.err")" ] || fail "game $side reported faults on standard error"
  grep -aqE '^lib::|Error:' "$work/$side.out" && fail "a script error in game $side"
done

# The games' own course: the trace and the events of the stage, up to its
# end frame (the title's lines name each side's own part and differ).
record() {
  sed -n '/^stage: 2 player/,/^stage: end frame/p' "$work/$1.out" | grep -aE '^(trace|stage|hero|slime|fireball) '
}
record a >"$work/a.record"
record b >"$work/b.record"
[ "$(grep -c '^trace ' "$work/a.record")" = $frames ] || fail "the first game traced $(grep -c '^trace ' "$work/a.record") frames"
if ! cmp -s "$work/a.record" "$work/b.record"; then
  diff "$work/a.record" "$work/b.record" | head -n 10
  fail "the two games went differently"
fi

# Each player's keys moved that player's hero: the first hero walked right
# and jumped and punched; the second walked, turned and threw the fireball.
grep -q '^hero 1: jump$' "$work/a.record" || fail "player 1 did not jump"
grep -q '^hero 1: punch$' "$work/a.record" || fail "player 1 did not punch"
grep -q '^hero 2: fireball (special move)$' "$work/a.record" || fail "player 2's special move is missing"
grep -q 'fireball(' "$work/a.record" || fail "no fireball flew"
# The heroes' x in every frame (each trace line names hero 1, then hero 2).
xs() { grep '^trace ' "$work/a.record" | grep -o 'hero([0-9.-]*' | sed 's/hero(//' | awk -v n="$1" 'NR % 2 == n % 2'; }
max1=$(xs 1 | sort -g | tail -n 1)
range2=$(xs 2 | sort -gu | sed -n '1p;$p' | tr '\n' ' ')
echo "hero 1 went as far right as x $max1 (from 150), hero 2 between x $range2(from 230)"
awk -v m="$max1" 'BEGIN { exit !(m > 200) }' || fail "hero 1 did not walk right"
[ "$(xs 2 | sort -u | wc -l)" -gt 1 ] || fail "hero 2 never moved"
echo "PASS: demo_two_players ($frames frames alike)"
