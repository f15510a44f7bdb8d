// The per-frame input update with the headless kit: it runs once per frame.
#include <benchmark/benchmark.h>

#include "engine/input.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {

void BM_InputUpdate(benchmark::State& state) {
  kit::headless::install();
  kit::init();
  kit::headless::setRecording(false);
  CInput input;
  input.setKeyConfig(0, 0x10, 0x20);
  for (auto _ : state) input.update();
}
BENCHMARK(BM_InputUpdate);

}  // namespace
