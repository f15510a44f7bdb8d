#!/usr/bin/env bash
# Builds the engine and runs the demo game (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEN_TESTS=OFF -DBRISEN_BENCH=OFF
cmake --build build -j"$(nproc)" --target brisen
stage=build/demo-game
rm -rf "$stage" && mkdir -p "$stage"
cp build/app/brisen "$stage/"
cp -r examples/demo/data "$stage/"
if [ -n "${DISPLAY:-}" ]; then
  exec "$stage/brisen"
else
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$stage/brisen"
fi
