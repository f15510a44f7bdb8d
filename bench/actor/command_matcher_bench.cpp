// matchCommand of a four-step command over the full 120-frame history: it
// runs every frame for every actor; the target is well under a microsecond.
#include <benchmark/benchmark.h>

#include "actor/command.h"
#include "actor/command_matcher.h"
#include "engine/input.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {

CCommand fourStepTable() {
  CCommand table;
  CCommand::commandPreset p;
  // down, down-right, right, up with button 0x10: only the first three are
  // in the history, so the search walks the whole window before failing.
  for (uint32_t s : {0x8u, 0x1u, 0x5u, 0x4u}) p.command.push_back(CCommand::commandType(s));
  p.button.push_back(CInput::buttonType(0x10));
  p.command_frame = 119;
  p.button_frame = 1;
  p.trigger = false;
  table.command_map.emplace("fireball", p);
  return table;
}

void fillHistory(CInput& input) {
  for (int i = 0; i < 120; ++i) input.pushWords(0x20, 0);
  input.pushWords(0x1, 0);
  input.pushWords(0x5, 0);
  input.pushWords(0x14, 0);
}

void BM_MatchFourStepsFullWindowMiss(benchmark::State& state) {
  kit::headless::install();
  kit::init();
  CInput input;
  fillHistory(input);
  const CCommand table = fourStepTable();
  for (auto _ : state) benchmark::DoNotOptimize(matchCommand(input, "fireball", table, 0, false));
}
BENCHMARK(BM_MatchFourStepsFullWindowMiss);

void BM_MatchFourStepsHit(benchmark::State& state) {
  kit::headless::install();
  kit::init();
  CInput input;
  for (int i = 0; i < 120; ++i) input.pushWords(0x20, 0);
  for (uint32_t w : {0x8u, 0x0u, 0x1u, 0x5u, 0x14u}) input.pushWords(w, 0);
  const CCommand table = fourStepTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(matchCommand(input, "fireball", table, 0, false));
    input.applyConsumed();  // keep the marks table from growing: one mark per call
  }
}
BENCHMARK(BM_MatchFourStepsHit);

}  // namespace
