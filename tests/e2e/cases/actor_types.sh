#!/usr/bin/env bash
# The actor types of data/actor/ load after global.xtal and before the start
# scene: a type's script runs as its folder is read, a broken preset skips
# its type with a line on standard error, a folder without a preset is no
# type, and a script reloads a type's script.
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Actors" 320 240
fixtures=$repo/tests/fixtures
printf 'println("global");\n' >"$game/data/system/global.xtal"
mkdir -p "$game/data/actor/hero/code" "$game/data/actor/broken/code" "$game/data/actor/loose/code"
cp "$fixtures/preset/library_v9.act" "$game/data/actor/hero/code/preset.act"
cp "$fixtures/command/v1_table.dat" "$game/data/actor/hero/code/command.dat"
printf 'println("hero script");\n' >"$game/data/actor/hero/code/script.xtal"
head -c 300 "$fixtures/preset/library_v9.act" >"$game/data/actor/broken/code/preset.act"
printf 'println("broken script");\n' >"$game/data/actor/broken/code/script.xtal"
printf 'println("loose script");\n' >"$game/data/actor/loose/code/script.xtal"
cat >"$game/data/scene/start.xtal" <<EOS
fun init(sm) {
  println("init");
  getActorLibrary().loadXtal("hero");
  getActorLibrary().loadXtal("broken");
  exit();
}
EOS
body() { wait_exit; }
run_game body
expect_exit_zero
expected=$'global\nhero script\ninit\nhero script'
[ "$(cat "$work/out")" = "$expected" ] || fail "output"
grep -q "data/actor/broken/code/preset.act: malformed preset: line .*; actor type skipped" "$work/err" ||
  fail "the broken preset was not reported"
[ "$(grep -c "data/actor/" "$work/err")" -eq 1 ] || fail "more than the one line about the types"
pass
