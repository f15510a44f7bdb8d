#!/usr/bin/env bash
# A start scene whose "init" changes to itself, and two scenes whose "init"
# changes to each other, end the same way in every build (the sanitizer
# build's larger stack frames must not matter): 32 nested changes, one
# script error for the next, and the innermost scene reaches "passive".
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Nested" 320 240
cat >"$game/data/scene/start.xtal" <<'EOS'
fun init(sm) {
  println("start init");
  sm.changeScene("start");
  println("start after");
}
fun passive(sm) {
  println("start passive");
  sm.changeScene("ping");
}
EOS
cat >"$game/data/scene/ping.xtal" <<'EOS'
fun init(sm) { println("ping init"); sm.changeScene("pong"); }
fun passive(sm) { println("ping passive"); exit(); }
EOS
cat >"$game/data/scene/pong.xtal" <<'EOS'
fun init(sm) { println("pong init"); sm.changeScene("ping"); }
fun passive(sm) { println("pong passive"); exit(); }
EOS
body() { wait_exit; }
run_game body
expect_exit_zero
count() { grep -c "^$1\$" "$work/out"; }
[ "$(count "start init")" = 32 ] || fail "not 32 nested start scenes"
[ "$(count "start after")" = 31 ] || fail "the outer inits did not go on"
[ "$(count "start passive")" = 1 ] || fail "the start scene did not reach passive"
[ "$(count "ping init")" = 16 ] && [ "$(count "pong init")" = 16 ] || fail "not 32 nested ping-pong scenes"
[ "$(grep -c 'more than 32 scene changes nested' "$work/out")" = 2 ] || fail "not one error per ring"
[ "$(tail -n 1 "$work/out")" = "pong passive" ] || fail "the innermost scene did not reach passive"
grep -q "stack overflow" "$work/out" && fail "the runtime's depth limit was reached"
pass
