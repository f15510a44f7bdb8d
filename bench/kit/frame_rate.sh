#!/bin/sh
# Frames per second of the kit's paced flips over 10 s under Xvfb.
# Usage: bench/kit/frame_rate.sh [BUILD_DIR] [SECONDS]
build=${1:-build}
seconds=${2:-10}
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/kit/kit_frame_rate" "$seconds"
