// The actor manager: adding, the update pass (actors added during it, exits,
// sleep), the sorting and bounded draw, init (also from inside the update
// pass), the listing, the pool, the script class and the scene manager's
// slots bound to it.
#include <gtest/gtest.h>

#include <vector>

#include "actor_fixture.h"
#include "engine/scene_manager.h"
#include "platform/kit/headless.h"

using namespace actortest;
using kit::headless::Op;

namespace {

// Every test starts with one installed type "t", whose texture "p" is the plain number 9 rather
// than a real image. Its motions "m", "spawn" and "wipe" all reach moveBy(1, 0), so an actor's x
// counts the update passes it has moved in.
class ActorManager : public actorTest {
 protected:
  // The base SetUp must run first: it prepares the script runtime and empties the type library,
  // which would wipe out a "t" installed before it.
  void SetUp() override {
    actorTest::SetUp();
    typeBuilder()
        .motion("m", {moveBy(1, 0), img("p", 1000)})
        .motion("spawn", {scriptCall("spawn"), moveBy(1, 0), img("p", 1000)})
        .motion("bye", {exitActor()})
        .motion("wipe", {scriptCall("wipe"), moveBy(1, 0), img("p", 1000)})
        .texture("p", 9)
        .script(
            "fun spawn(a) { a.call(\"t\", \"m\", 0, 0, 0); }"
            "fun wipe(a) { getActorManager().init(); a.setPos(5, 5); }")
        .install("t");
  }
  // The priorities of the actors drawn by one render pass, in order.
  std::vector<int> drawnPriorities(bool sort, int upper, int lower) {
    kit::headless::clearRecords();
    getActorManager().render(sort, upper, lower);
    std::vector<int> priorities;
    for (const auto& r : kit::headless::records())
      if (r.op == Op::DrawQuad) priorities.push_back(r.args[8]);  // the graph carries the priority
    return priorities;
  }
  // The graph is set by hand because a new actor starts with -1, which draws nothing; this way it
  // can be drawn without an update pass.
  CActor& drawable(int priority) {
    CActor& a = add("t", "m", priority);
    a.graph = priority;
    return a;
  }
  static std::vector<int> listed() {
    std::vector<int> priorities;
    for (const CActor& a : getActorManager().list()) priorities.push_back(a.priority);
    return priorities;
  }
};

TEST_F(ActorManager, NewActorStartsAtTheOriginRunningNothingYet) {
  CActor& a = add("t", "m", 4);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
  EXPECT_EQ(a.step, 0);
  EXPECT_EQ(a.graph, -1);
  EXPECT_EQ(a.priority, 4);
  // Addresses are compared, not text: motion_name points at the key inside the library's map, so
  // the type has to stay in place while its actors live.
  EXPECT_EQ(a.motion_name, &getActorLibrary().types["t"].motion_map.find("m")->first);
}

TEST_F(ActorManager, UnknownTypeOrMotionCreatesNothing) {
  std::string error;
  EXPECT_EQ(getActorManager().add("ghost", "m", 0, &error), nullptr);
  EXPECT_EQ(error, "the actor library has no type \"ghost\"");
  EXPECT_EQ(getActorManager().add("t", "fly", 0, &error), nullptr);
  EXPECT_EQ(error, "the type \"t\" has no motion \"fly\"");
  EXPECT_TRUE(getActorManager().list().empty());
  // Neither failed add may use up a block, so the pool is as full as after init().
  EXPECT_EQ(getActorManager().currentPool().freeCount(), actorPool::kRefillBlocks);
}

// The spawner's script appends a third actor while the pass is walking the list. The pass must
// reach it, and the spawner must still run the moveBy that follows its script call.
TEST_F(ActorManager, ActorAddedDuringThePassIsUpdatedInItAfterTheOthers) {
  CActor& spawner = add("t", "spawn");
  CActor& other = add("t", "m");
  updateCapturing();
  ASSERT_EQ(getActorManager().list().size(), 3u);
  const CActor& spawned = getActorManager().list().back();
  EXPECT_NE(&spawned, &other);
  EXPECT_EQ(spawned.x, 1);  // updated in the same pass
  EXPECT_EQ(spawner.x, 1);
}

TEST_F(ActorManager, ExitedActorIsNotUpdatedDrawnOrListedAgain) {
  add("t", "bye");
  drawable(1);
  updateCapturing();
  EXPECT_EQ(getActorManager().list().size(), 1u);
  EXPECT_EQ(xtal::arraySize(getActorManager().GetAllActor()), 1u);
  // Two blocks were taken and the exited actor's came back, leaving one in use.
  EXPECT_EQ(getActorManager().currentPool().freeCount(), actorPool::kRefillBlocks - 1);
}

TEST_F(ActorManager, SleepingActorSkipsExactlyNPassesAndIsStillDrawn) {
  CActor& a = drawable(0);
  a.sleep_frames = 2;
  updateCapturing(2);
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(drawnPriorities(false, 10, -10).size(), 1u);
  updateCapturing();
  EXPECT_EQ(a.x, 1);
}

TEST_F(ActorManager, SortingDrawIsStableAndTheListKeepsItsOrder) {
  CActor& first = drawable(3);
  drawable(10);
  CActor& third = drawable(3);
  // Distinct graphs tell the two actors of equal priority 3 apart, which their priorities could
  // not.
  first.graph = 31;
  third.graph = 32;
  EXPECT_EQ(drawnPriorities(true, 100, -100), (std::vector<int>{10, 31, 32}));
  // They were added as 3, 10, 3, so the sorted draw reorders the manager's own list.
  EXPECT_EQ(listed(), (std::vector<int>{10, 3, 3}));
  EXPECT_EQ(&getActorManager().list().back(), &third);
  // A sorted list with lower above upper draws nothing.
  EXPECT_TRUE(drawnPriorities(true, 2, 5).empty());
}

TEST_F(ActorManager, DrawWithoutSortingWalksTheListAsItIs) {
  drawable(5);
  drawable(10);
  drawable(3);
  // The upper bound only decides where drawing starts. With 7 the walk starts at 5 and then draws
  // 10 as well, although it is above 7; with 4 it skips 5 and 10 and starts at 3.
  EXPECT_EQ(drawnPriorities(false, 7, 0), (std::vector<int>{5, 10, 3}));
  EXPECT_EQ(drawnPriorities(false, 4, 0), (std::vector<int>{3}));
  EXPECT_EQ(drawnPriorities(false, 100, 4), (std::vector<int>{5, 10}));  // stops at the first below lower
}

TEST_F(ActorManager, AddBeyondTheFreeListRefillsThePool) {
  for (size_t i = 0; i < actorPool::kRefillBlocks; ++i) add("t", "m");
  EXPECT_EQ(getActorManager().currentPool().freeCount(), 0u);
  add("t", "m");
  EXPECT_EQ(getActorManager().currentPool().freeCount(), actorPool::kRefillBlocks - 1);
  EXPECT_EQ(getActorManager().list().size(), actorPool::kRefillBlocks + 1);
  getActorManager().init();
  EXPECT_TRUE(getActorManager().list().empty());
  // By now two refills have happened, yet the count is one refill's worth: init() starts the pool
  // over instead of handing back every block.
  EXPECT_EQ(getActorManager().currentPool().freeCount(), actorPool::kRefillBlocks);
}

TEST_F(ActorManager, InitEmptiesTheListAndReleasesEachActorsCopy) {
  CActor& a = add("t", "m");
  a.filtered_graph = kit::makeDrawableImage(4, 4);
  // The image handle and the script reference are both taken before init(), because the actor must
  // not be read afterwards. The image must then be gone (-1) and the reference must resolve to
  // null.
  const int copy = a.filtered_graph;
  const xtal::Handle reference = a.scriptValue();
  getActorManager().init();
  int w = 0, h = 0;
  EXPECT_EQ(kit::getImageSize(copy, &w, &h), -1);
  EXPECT_EQ(xtal::arraySize(getActorManager().GetAllActor()), 0u);
  EXPECT_EQ(CActor::fromScript(reference), nullptr);
}

// The middle actor's script calls init() during the pass and then setPos on its own, already
// removed actor. That must print no error, and the third actor must not be reached through the old
// list.
TEST_F(ActorManager, InitDuringThePassStopsItWithoutTouchingTheUnlinkedActors) {
  CActor& before = add("t", "m");
  add("t", "wipe");
  add("t", "m");
  const xtal::Handle first = before.scriptValue();
  EXPECT_EQ(updateCapturing(), "");
  EXPECT_TRUE(getActorManager().list().empty());
  EXPECT_EQ(CActor::fromScript(first), nullptr);
  updateCapturing();  // a fresh start
  add("t", "m");
  updateCapturing();
  // One pass moves the new actor by 1, so the earlier interruption does not carry over into later
  // passes.
  EXPECT_EQ(getActorManager().list().front().x, 1);
}

TEST_F(ActorManager, ScriptClassAddListAndInit) {
  xtal::Handle code =
      run("fun make() { m: getActorManager(); a: m.add(\"t\", \"m\", 3); a.setPos(2, 4); return m.GetAllActor(); }"
          "fun bad() { return getActorManager().add(\"ghost\", \"m\", 0); }"
          "fun clear() { getActorManager().init(); return getActorManager().GetAllActor().size; }");
  const xtal::Handle all = xtal::call(xtal::member(code, "make"));
  ASSERT_EQ(takeError(), "");
  ASSERT_EQ(xtal::arraySize(all), 1u);
  CActor* a = CActor::fromScript(xtal::arrayAt(all, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->priority, 3);
  EXPECT_EQ(a->y, 4);
  // The failed add leaves a pending script error; takeError() also clears it, so the next call
  // starts without one.
  xtal::call(xtal::member(code, "bad"));
  EXPECT_NE(takeError().find("CActorManager.add: the actor library has no type \"ghost\""), std::string::npos);
  EXPECT_EQ(xtal::call(xtal::member(code, "clear"))->asInt(), 0);
}

TEST_F(ActorManager, SceneSlotsUpdateAndDrawTheActors) {
  CSceneManager& scenes = getSceneManager();
  // The fixture does not reset the scene manager's slots, so the test clears them before use and
  // again at the end to keep them from other tests.
  scenes.clearSlot();
  scenes.addSlotActorUpdate(0);
  scenes.addSlotActorRender(1, true, 100, -100);
  CActor& a = drawable(2);
  a.graph = 9;
  kit::headless::clearRecords();
  testing::internal::CaptureStdout();
  // A single scene update runs both slots: the actor moves to x = 1 and is drawn as exactly one
  // quad.
  scenes.update();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a.x, 1);
  int quads = 0;
  for (const auto& r : kit::headless::records()) quads += r.op == Op::DrawQuad;
  EXPECT_EQ(quads, 1);
  scenes.clearSlot();
}

}  // namespace
