#!/usr/bin/env bash
# Without any display the kit cannot start, as from a plain shell (no video
# driver named): exit code -1 (status 255), a line on standard error, and the
# start scene never runs.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E None" 320 240
start_scene 1
(cd "$game" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ./brisen >"$work/out" 2>"$work/err")
rc=$?
echo "rc=$rc"
[ "$rc" = 255 ] || fail "exit code without a display"
grep -q "init" "$work/out" && fail "the scene ran without a kit"
[ -s "$work/err" ] || fail "nothing on standard error"
pass
