#!/usr/bin/env bash
# A config.dat that is no settings file (a FIFO nobody writes to, a file
# nested 30,000 levels deep, one over 1 MiB), each asking for full screen:
# start-up neither hangs nor crashes, the defaults apply (a window of the
# script's size) and one line on standard error names the file and the
# fault.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Settings" 320 240
start_scene 0
body() {
  id=$(wait_window "E2E Settings") || { echo "no-window"; return; }
  sleep 0.3
  xdotool getwindowgeometry "$id" | grep -o 'Geometry: [0-9x]*'
  close_and_wait "$id"
}
asks='<CSettings><fullscreen>true</fullscreen>'
try_settings() {  # what fault
  run_game body
  grep -q "Geometry: 320x240" <<<"$result" || fail "$1: not the default window"
  expect_exit_zero "($1)"
  [ "$(grep -c "config.dat" "$work/err")" = 1 ] || fail "$1: not one line about config.dat"
  grep -qx "$game/config.dat: $2; the default settings apply" "$work/err" || fail "$1: the line"
}

mkfifo "$game/config.dat"
try_settings "a FIFO" "not a regular file"

rm "$game/config.dat"
{
  printf '%s' "$asks"
  for _ in $(seq 3000); do printf '<a><a><a><a><a><a><a><a><a><a>'; done
  for _ in $(seq 3000); do printf '</a></a></a></a></a></a></a></a></a></a>'; done
  printf '</CSettings>'
} >"$game/config.dat"
try_settings "30,000 levels" "elements nested more than 64 deep"

{
  printf '%s' "$asks"
  head -c 1100000 /dev/zero | tr '\0' ' '
  printf '</CSettings>'
} >"$game/config.dat"
try_settings "over 1 MiB" "[0-9]* bytes, more than the limit of 1048576"
pass
