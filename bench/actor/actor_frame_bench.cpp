// Frames of N live actors on the headless kit (recording off): each actor
// runs a two-picture looping motion with a move command and a type script
// "passive" that reads its position, and is updated and drawn (sorted, through
// the camera) by the scene manager's actor slots inside the engine's frame.
// Target: under 4 ms of CPU per frame at 10,000 actors, growing linearly
// from 1,000; no heap allocation per frame once the actors have run once.
#include <benchmark/benchmark.h>

#include <memory>

#include "actor/actor_manager.h"
#include "actor/library.h"
#include "actor/plug_in.h"
#include "actor/preset.h"
#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/main_loop.h"
#include "engine/scene_manager.h"
#include "engine/script_api.h"
#include "engine/script_host.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/allocation_counter.h"

namespace {

std::shared_ptr<IScript> picture(const char* key) {
  auto c = std::make_shared<CScriptImg>();
  c->img_key = key;
  c->img_wait = 4;
  c->img_offset_x = 16;
  c->img_offset_y = 32;
  return c;
}

void installWalker() {
  actorPreset walker;
  auto move = std::make_shared<CScriptMove>();
  move->move_x = 0.5;
  move->move_x_disable = false;
  move->move_y = 0.25;
  move->move_y_disable = false;
  auto loop = std::make_shared<CScriptTransition>();
  loop->motion = "walk";
  walker.motion_map["walk"] = {move, picture("a"), picture("b"), loop};
  walker.texture_map["a"] = kit::makeDrawableImage(32, 32);
  walker.texture_map["b"] = kit::makeDrawableImage(32, 32);
  walker.xtal_code = xtal::compile("fun passive(actor) { x: actor.getX(); y: actor.getY(); }", "walker");
  xtal::runTopLevel(walker.xtal_code);
  walker.xtal_passive = true;
  getActorLibrary().types["walker"] = walker;
}

void ActorFrame(benchmark::State& state) {
  kit::headless::install();
  kit::headless::setRecording(false);
  if (kit::init() != 0) {
    state.SkipWithError("headless kit did not start");
    return;
  }
  static const bool registered = [] {
    getScriptHost();
    plugInActors(extension());
    registerScriptClasses();
    return true;
  }();
  (void)registered;
  installWalker();
  getCamera().setScreenSize(800, 600);
  CActorManager& manager = getActorManager();
  manager.init();
  const int count = int(state.range(0));
  for (int i = 0; i < count; ++i) {
    CActor* a = manager.add("walker", "walk", i % 4, nullptr);
    a->x = i % 800;
    a->y = (i / 800) * 4;
  }
  getSceneManager().clearSlot();
  getSceneManager().addSlotActorUpdate(0);
  getSceneManager().addSlotActorRender(1, true, 1000, -1000);
  for (int i = 0; i < 10; ++i) runFrame();

  const long before = allocation_counter::allocations();
  long frames = 0;
  for (auto _ : state) {
    runFrame();
    ++frames;
  }
  state.counters["allocations_per_frame"] = frames ? double(allocation_counter::allocations() - before) / frames : 0;
  state.counters["actors"] = double(count);
  getSceneManager().clearSlot();
  manager.init();
  kit::shutdown();
}

}  // namespace

BENCHMARK(ActorFrame)->Arg(1000)->Arg(2000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
