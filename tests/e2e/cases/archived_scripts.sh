#!/usr/bin/env bash
# The system script and the start scene exist only inside data.dat, a zip
# archive made with the build's archive key: the engine finds both there.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Archive" 320 240
start_scene 90
(cd "$game/data" && zip -q ${archive_key:+-P "$archive_key"} -r ../data.dat system scene) || fail "zip"
rm -rf "$game/data/system" "$game/data/scene"
body() {
  id=$(wait_window "E2E Archive") && echo "window"
  wait_exit
}
run_game body
expect_result "^window$" "the archived system script's title"
expect_exit_zero
expected="init"$'\n'"$(seq 1 90 | sed 's/^/passive /')"
[ "$(cat "$work/out")" = "$expected" ] || fail "the archived scene did not run"
pass
