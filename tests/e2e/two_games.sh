# What the end-to-end scripts that run two games at once share, sourced by
# each (net_lockstep.sh, demo_two_players.sh): a scratch folder $work, the
# processes started ($pids, killed at exit with the folder removed), an Xvfb
# server of its own for each game, and waiting for a line of output. The
# sourcing script defines fail.
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_display NAME [SCREEN]: a fresh Xvfb (its own display number, chosen
# by the server, so that parallel tests never share one); its display name
# goes to the variable named NAME.
start_display() {
  local fd_file=$work/display-$1
  Xvfb -displayfd 3 -screen 0 "${2:-640x480x24}" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 1 100); do [ -s "$fd_file" ] && break; sleep 0.1; done
  [ -s "$fd_file" ] || fail "no X server"
  printf -v "$1" ':%s' "$(cat "$fd_file")"
}

# Wait up to $3 seconds for a line matching $2 in file $1.
wait_for() {
  for _ in $(seq 1 $(($3 * 10))); do
    grep -aqE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# both_end SECONDS: wait that long at most for the games $game_a and
# $game_b to end by themselves, each with exit code 0.
both_end() {
  for _ in $(seq 1 $(($1 * 10))); do
    kill -0 "$game_a" 2>/dev/null || kill -0 "$game_b" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$game_a" 2>/dev/null && fail "the first game (a) did not end"
  kill -0 "$game_b" 2>/dev/null && fail "the second game (b) did not end"
  local rc_a rc_b
  wait "$game_a"; rc_a=$?
  wait "$game_b"; rc_b=$?
  [ "$rc_a" = 0 ] && [ "$rc_b" = 0 ] || fail "exit codes $rc_a and $rc_b"
}
