#!/usr/bin/env bash
# Builds everything and runs every test, in four phases:
#   1. the normal build (build/) and its whole CTest suite;
#   2. the same suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#      (build-sanitize/), where any report fails its test;
#   3. the libFuzzer targets (build-fuzz/, clang-14), each run for a bounded
#      time from its seed corpus in tests/fuzz/corpus/; any finding fails;
#   4. the network link's tests (label "net": its unit tests and the
#      two-engine end-to-end case) built with ThreadSanitizer (build-tsan/),
#      where any report fails its test.
# JOBS (default: every core) caps the parallel jobs; FUZZ_SECONDS_XTAL and
# FUZZ_SECONDS (the other targets) set the fuzzing times; FUZZ_SEED (default 1)
# seeds the fuzzers, so that a run's findings can be reproduced; BUILD_PREFIX
# (default "build") names the four build folders (PREFIX, PREFIX-sanitize,
# PREFIX-fuzz, PREFIX-tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}   # parallel build and test jobs
build=${BUILD_PREFIX:-build}
bash scripts/deps.sh

phase() { echo; echo "=== $* ($(date -u +%H:%M:%S))"; }

phase "normal build and tests"
# Tests are switched on explicitly: a folder configured earlier without them
# must not pass by running nothing.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEN_TESTS=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs"

# Any sanitizer report ends the process with an error, so the test fails.
# Leak checking stays on, except where a test switches it off (SYSTEM_LEAKS).
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

phase "sanitizer build and tests"
cmake -S . -B "$build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEN_TESTS=ON -DBRISEN_SANITIZE=ON \
  -DBRISEN_BENCH=OFF
cmake --build "$build-sanitize" -j"$jobs"
ctest --test-dir "$build-sanitize" --output-on-failure --no-tests=error -j"$jobs" --timeout 600

phase "fuzz build"
# The libraries get coverage instrumentation only (fuzzer-no-link); the
# targets link libFuzzer's main (tests/fuzz/CMakeLists.txt).
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRISEN_FUZZ=ON -DBRISEN_SANITIZE=ON -DBRISEN_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build "$build-fuzz" -j"$jobs" --target brisen_fuzz

phase "fuzzing"
# The targets run side by side. New inputs go to build-fuzz/corpus/<target>
# (kept between runs, never committed); findings to build-fuzz/findings/.
fuzz_dir=$root/$build-fuzz
mkdir -p "$fuzz_dir/findings"
pids=()
targets=(xtal serialize command preset bgm archive map net)
for t in "${targets[@]}"; do
  seconds=${FUZZ_SECONDS:-20}
  [ "$t" = xtal ] && seconds=${FUZZ_SECONDS_XTAL:-60}
  options=$ASAN_OPTIONS
  [ -f tests/fuzz/$t.supp ] && options=$options:suppressions=$root/tests/fuzz/$t.supp
  mkdir -p "$fuzz_dir/corpus/$t"
  seeds=("tests/fuzz/corpus/$t")
  # The script probes are seeds too: they reach every part of the library.
  [ "$t" = xtal ] && seeds+=(tests/xtal/probes)
  # The map loader's test fixtures are map files of every shape it reads.
  [ "$t" = map ] && seeds+=(tests/fixtures/map)
  ASAN_OPTIONS=$options "$fuzz_dir/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -seed="${FUZZ_SEED:-1}" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$fuzz_dir/findings/$t-" \
    "$fuzz_dir/corpus/$t" "${seeds[@]}" >"$fuzz_dir/fuzz_$t.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: $(grep -m1 '^Done' "$fuzz_dir/fuzz_$t.log" || echo done)"
  else
    failed=1
    echo "fuzz_$t: FOUND A FAULT (log: $build-fuzz/fuzz_$t.log)"
    grep -E -m3 'ERROR|runtime error|Test unit written' "$fuzz_dir/fuzz_$t.log" || tail -20 "$fuzz_dir/fuzz_$t.log"
  fi
done
[ "$failed" -eq 0 ] || { echo "fuzzing found faults; reproduce with $build-fuzz/tests/fuzz/fuzz_<target> <finding>"; exit 1; }

phase "ThreadSanitizer build and the network tests"
# Only the network tests are built here; tests/net/tsan.supp names the one
# uninstrumented library (the software rasteriser the end-to-end case draws
# through) whose internal races are not ours.
cmake -S . -B "$build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEN_TESTS=ON -DBRISEN_TSAN=ON -DBRISEN_BENCH=OFF
cmake --build "$build-tsan" -j"$jobs" --target brisen_net_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/net/tsan.supp" \
  ctest --test-dir "$build-tsan" -L net --output-on-failure --no-tests=error -j"$jobs" --timeout 600
phase "all passed"
