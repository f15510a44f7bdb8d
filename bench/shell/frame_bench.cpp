// One turn of the frame loop with no layer slots and no scene, on the
// headless kit with recording off: input update, view rebuild, clear, scene
// update, light collection, flip. The target is well under 0.2 ms of CPU per
// frame, and no heap allocation at all once the first frame has made the
// engine-wide objects.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <new>

#include "engine/globals.h"
#include "engine/main_loop.h"
#include "engine/script_api.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

#include "tests/support/allocation_counter.h"

// Runs frames with `slots` layer slots (whose work is empty) and checks
// that firing them allocates nothing either.
static void runFrames(benchmark::State& state, int slots, bool withScene = false) {
  kit::headless::install();
  kit::headless::setRecording(false);
  if (kit::init() != 0) {
    state.SkipWithError("headless kit did not start");
    return;
  }
  static bool registered = [] {
    getScriptHost();
    registerScriptClasses();
    return true;
  }();
  (void)registered;
  getSceneManager().clearSlot();
  for (int layer = 0; layer < slots; ++layer) getSceneManager().addSlotMapRender(layer * 10 - 5, 0, 1000);
  char folder[] = "/tmp/brisen-bench-XXXXXX";
  if (withScene) {
    // A scene whose "passive" does nothing: the frame then also pays for one
    // script call (whose allocations, if any, are the runtime's own).
    if (!::mkdtemp(folder)) {
      state.SkipWithError("no scratch folder");
      return;
    }
    std::filesystem::current_path(folder);
    std::filesystem::create_directories("data/scene");
    std::ofstream("data/scene/bench.xtal") << "fun init(sm) { }\nfun passive(sm) { }\n";
    getSceneManager().changeScene("bench");
  }
  for (int i = 0; i < 10; ++i) runFrame();  // makes the input object and camera

  long before = allocation_counter::allocations();
  long frames = 0;
  for (auto _ : state) {
    runFrame();
    ++frames;
  }
  long allocated = allocation_counter::allocations() - before;
  state.counters["allocations_per_frame"] = frames ? double(allocated) / double(frames) : 0.0;
  if (allocated != 0 && !withScene) state.SkipWithError("the frame loop allocated");
  getSceneManager().clearSlot();
  if (withScene) std::filesystem::remove_all(folder);
  kit::shutdown();
}

static void EmptyFrame(benchmark::State& state) { runFrames(state, 0); }
BENCHMARK(EmptyFrame);

static void FrameWithThreeIdleSlots(benchmark::State& state) { runFrames(state, 3); }
BENCHMARK(FrameWithThreeIdleSlots);

static void FrameWithEmptyPassive(benchmark::State& state) { runFrames(state, 0, true); }
BENCHMARK(FrameWithEmptyPassive);

BENCHMARK_MAIN();
