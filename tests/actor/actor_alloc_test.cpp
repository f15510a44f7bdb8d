// The frame of a thousand running actors allocates nothing on the heap:
// update (type script "passive" reading the position, a two-picture looping
// motion with a move command) and the sorted draw through the camera.
#include <gtest/gtest.h>

#include "actor_fixture.h"
#include "platform/kit/headless.h"
#include "tests/support/allocation_counter.h"

using namespace actortest;

namespace {

class ActorAllocation : public actorTest {};

TEST_F(ActorAllocation, RunningAndDrawingActorsAllocatesNothingPerFrame) {
  typeBuilder()
      .motion("walk", {moveBy(0.5, 0.25), goTo("loop", 0)})
      .motion("loop", {img("a", 3, 0, 0, 8, 16), img("b", 3, 0, 0, 8, 16), goTo("loop", 0)})
      .texture("a", kit::makeDrawableImage(16, 16))
      .texture("b", kit::makeDrawableImage(16, 16))
      .script("fun passive(actor) { x: actor.getX(); y: actor.getY(); }", true)
      .install("walker");
  for (int i = 0; i < 1000; ++i) {
    CActor& a = add("walker", "walk", i % 7);
    a.x = i;
    a.hit_boxes[0].active = true;
  }
  getCamera().setScreenSize(800, 600);
  kit::headless::setRecording(false);
  const auto frame = [] {
    getCamera().rebuildView();
    getActorManager().update();
    getActorManager().render(true, 100, -100);
  };
  for (int i = 0; i < 5; ++i) frame();  // warm up: the actors' script references are made once
  const long before = allocation_counter::allocations();
  for (int i = 0; i < 100; ++i) frame();
  EXPECT_EQ(allocation_counter::allocations() - before, 0);
  EXPECT_EQ(takeError(), "");
  kit::headless::setRecording(true);
}

}  // namespace
