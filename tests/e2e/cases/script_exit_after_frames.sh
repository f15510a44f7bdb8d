#!/usr/bin/env bash
# exit() from "passive" of the fifth frame: exactly five frames, code 0.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Exit" 320 240
start_scene 5
body() { wait_exit; }
run_game body
expect_exit_zero
expected=$'init\npassive 1\npassive 2\npassive 3\npassive 4\npassive 5'
[ "$(cat "$work/out")" = "$expected" ] || fail "output"
pass
