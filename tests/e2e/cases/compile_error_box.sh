#!/usr/bin/env bash
# A start scene that does not compile holds the game in the error box;
# fixing the file and closing the box lets it compile and run.
source "$(dirname "$0")/../lib.sh" "$@"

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
  close_and_wait "$box"
}
caption="コンパイルエラー" run_game body
expect_result "^box$" "no compile-error box"
expect_exit_zero
expected=$'init\npassive 1\npassive 2\npassive 3'
[ "$(cat "$work/out")" = "$expected" ] || fail "the fixed scene did not run"
grep -q "XRE1016" "$work/err" || fail "the compile error is not on standard error"
pass
