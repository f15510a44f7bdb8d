// The actor-type loading road over a game folder of 200 types of 50 motions
// each (9 commands a motion, written by tools/preset_writer), on the headless
// kit: every preset read and installed, every texture slot filled. The target
// is well under a second for the whole road.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <string>

#include "actor/library.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {

void BM_LoadingRoad200TypesOf50Motions(benchmark::State& state) {
  char pattern[] = "/tmp/brisen-bench-XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  if (std::system((std::string(BRISEN_PRESET_WRITER) + " game " + root + " 200 50").c_str()) != 0) {
    state.SkipWithError("the preset writer failed");
    return;
  }
  const boost::filesystem::path previous = boost::filesystem::current_path();
  boost::filesystem::current_path(root);
  kit::headless::install();
  kit::init();
  kit::headless::setRecording(false);
  CActorLibrary& library = getActorLibrary();
  for (auto _ : state) {
    library.types.clear();
    loadActorTypes();
  }
  state.counters["types"] = double(library.types.size());
  library.types.clear();
  kit::shutdown();
  boost::filesystem::current_path(previous);
  boost::filesystem::remove_all(root);
}
BENCHMARK(BM_LoadingRoad200TypesOf50Motions)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
