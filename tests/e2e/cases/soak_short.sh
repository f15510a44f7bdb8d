#!/usr/bin/env bash
# A short soak of the real game: a music table of 10,000 tracks, three
# scenes in a ring changing every 20 frames (each playing its track and
# making garbage every frame), run under a limit of 256 file descriptors.
# The table must hold no file open, so the scenes go on changing; after the
# warm-up neither the descriptors nor (in the normal build) the resident
# memory grow. The long version is bench/soak (soak_engine).
source "$(dirname "$0")/../lib.sh" "$@"

system_script "E2E Soak" 320 240
mkdir -p "$game/data/bgm"
cp "$repo/examples/demo/data/bgm/stage.ogg" "$game/data/bgm/track.ogg"
seq 0 9999 | sed 's/.*/track.ogg,100,-1,T&/' >"$game/data/bgm/define.txt"
ring=(start second third)
for i in 0 1 2; do
  cat >"$game/data/scene/${ring[$i]}.xtal" <<EOS
frames: 0;
fun init(sm) {
  getBGMManager().play("T$((i * 4999))");
  println("enter ${ring[$i]}");
  stdout.flush();
}
fun passive(sm) {
  frames = frames + 1;
  junk: [frames, frames.to_s ~ " frames", [1, 2, 3]];
  m: [:];
  m["junk"] = junk;
  if (frames == 20) { sm.changeScene("${ring[$(((i + 1) % 3))]}"); }
}
EOS
done
body() {
  id=$(wait_window "E2E Soak") || { echo "no-window"; return; }
  sample() {
    echo "$1 rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$game_pid/status")" \
      "fds=$(ls "/proc/$game_pid/fd" | wc -l) scenes=$(grep -c '^enter' "$out")"
  }
  sleep 2
  sample early
  sleep 5
  sample late
  close_and_wait "$id"
}
ulimit -n 256
run_game body
expect_exit_zero
early=$(grep '^early ' <<<"$result") || fail "no early sample"
late=$(grep '^late ' <<<"$result") || fail "no late sample"
field() { sed -n "s/.* $1=\([0-9]*\).*/\1/p" <<<"$2"; }
[ "$(field fds "$late")" -lt 64 ] || fail "the music table holds files open: $late"
# A sample may find a scene file open for its compile: one or two more.
[ "$(field fds "$late")" -le $(($(field fds "$early") + 2)) ] || fail "descriptors grew: $early / $late"
# Five seconds are some 300 frames, 15 scene changes: at least three more
# even on a machine too busy to keep 60 frames a second.
[ "$(field scenes "$late")" -ge $(($(field scenes "$early") + 3)) ] || fail "the scenes stopped changing: $early / $late"
grep -q "no such scene" "$work/err" && fail "a scene file could not be opened"
# The sanitizer build keeps freed memory in quarantine: its resident memory
# is not a measure of the engine's.
if ! grep -q __asan_init "$brisen"; then
  growth=$(($(field rss "$late") - $(field rss "$early")))
  [ "$growth" -lt 8192 ] || fail "resident memory grew by $growth kB: $early / $late"
fi
pass
