#!/usr/bin/env bash
# Missing game data is not silent: no data folder, no start scene and a
# changeScene to a scene that does not exist each give one line on standard
# error naming the file; the game runs on as before (a window with the
# default title, no scene) and standard output stays the game's own.
source "$(dirname "$0")/../lib.sh" "$@"

close_default() {
  id=$(wait_window "Brisen Game Engine") || { echo "no-window"; return; }
  sleep 0.3
  close_and_wait "$id"
}

rm -rf "$game/data"
run_game close_default
expect_exit_zero "without data"
[ -s "$work/out" ] && fail "standard output without data"
grep -qx "$game/data: no such folder (and no data.dat archive) beside the executable; the game has no data" \
  "$work/err" || fail "no line for the missing data folder"
grep -qx "data/scene/start.xtal: no such scene (neither on disk nor in an archive); no scene is current" \
  "$work/err" || fail "no line for the missing start scene"

mkdir -p "$game/data/scene"
cat >"$game/data/scene/start.xtal" <<'EOS'
fun init(sm) {
  println("start init");
  sm.changeScene("elsewhere");
  println("still here");
}
fun passive(sm) { }
EOS
run_game close_default
expect_exit_zero "with a missing scene"
[ "$(cat "$work/out")" = $'start init\nstill here' ] || fail "standard output with a missing scene"
grep -q "no such folder" "$work/err" && fail "a data folder reported missing"
[ "$(grep -c "no such scene" "$work/err")" = 1 ] || fail "not one line for the missing scene"
grep -qx "data/scene/elsewhere.xtal: no such scene (neither on disk nor in an archive); no scene is current" \
  "$work/err" || fail "no line for the missing scene"
pass
