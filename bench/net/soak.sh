#!/usr/bin/env bash
# Soak of the network link: two processes (bench/net/net_soak) linked over
# 127.0.0.1 in lock-step at 60 frames per second for SOAK_SECONDS (default
# 600, ten minutes). Each reports its frames, its worst stall (how long a
# synchronised frame's input update took) and its worst wait for the peer's
# word, and the frames over 5 ms of each (bench/net/net_soak.cpp). Not part
# of CI. SOAK_VERBOSE=1 also lists every stall and every frame the process
# itself woke late for: a side that wakes more than three frames late makes
# its peer wait, so on a busy machine the lists show which stalls are the
# scheduler's.
#
# Usage: bench/net/soak.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${SOAK_SECONDS:-600}
soak=$build/bench/net/net_soak
[ -x "$soak" ] || { echo "build $soak first: cmake --build $build --target net_soak"; exit 2; }
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
       echo $((20000 + RANDOM % 20000)))
"$soak" listen "$port" "$seconds" &
listener=$!
sleep 0.5
"$soak" connect "$port" "$seconds" &
connector=$!
status=0
wait "$listener" || status=1
wait "$connector" || true   # it sees the link end when the listener stops
exit $status
