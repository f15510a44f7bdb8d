// The actor update: the order of its steps, the wait timing, transitions
// inside the command loop, the frozen end of a motion, the per-frame changes
// and the bound on commands run in one frame.
#include <gtest/gtest.h>

#include "actor_fixture.h"

using namespace actortest;

namespace {

// Steps actors through short, hand-built motions and compares their fields with values worked out
// frame by frame. updateCapturing() runs the given number of updates and returns what was printed,
// which is how errors inside an update are checked. Taken together, the tests fix the order within
// a frame: the passive function, the transition it asked for, commands until one sets a wait, then
// movement and the per-frame changes, with the wait counting down. An exit, a motion at its end or
// a loop that runs too long stops the update before movement.
class ActorUpdate : public actorTest {};

TEST_F(ActorUpdate, MotionWithoutWaitRunsAtOnceAndThenStandsStill) {
  typeBuilder().motion("m", {moveBy(3, 1), img("pic", 0)}).texture("pic", 7).install("t");
  CActor& a = add("t", "m");
  updateCapturing(4);
  // A picture with wait 0 doesn't stop the command loop, so both commands run in the first frame
  // and step reaches the motion's length, 2. The actor is then frozen: move_x holds 3, but x stays
  // 0 through all four frames.
  EXPECT_EQ(a.step, 2);
  EXPECT_EQ(a.move_x, 3);
  EXPECT_EQ(a.graph, 7);
  // Frozen from its first update: not even moved in that frame.
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 0);
}

TEST_F(ActorUpdate, WaitOfThreeMovesInThreeFramesThenFreezes) {
  typeBuilder().motion("m", {moveBy(1, 0), img("pic", 3)}).install("t");
  CActor& a = add("t", "m");
  // The wait is 2, 1 and 0 after the first three frames, each of which moves. Frame 4 finds no
  // wait and no command left, so x stays at 3.
  const double expected[] = {1, 2, 3, 3, 3};
  for (double x : expected) {
    updateCapturing();
    EXPECT_EQ(a.x, x);
  }
  EXPECT_EQ(a.wait, 0);
}

TEST_F(ActorUpdate, LoopingMotionShowsEachPictureForItsWait) {
  typeBuilder()
      .motion("start", {moveBy(2, 0), goTo("loop", 0), moveBy(100, 100)})
      .motion("loop", {img("a", 2), img("b", 1), goTo("loop", 0)})
      .texture("a", 10)
      .texture("b", 11)
      .install("t");
  CActor& a = add("t", "start");
  // Picture 10 shows for two frames and 11 for one, so the pattern repeats every three frames and
  // frame 7 opens the third round.
  const int pictures[] = {10, 10, 11, 10, 10, 11, 10};
  for (int i = 0; i < 7; ++i) {
    updateCapturing();
    EXPECT_EQ(a.graph, pictures[i]) << "frame " << i + 1;
    EXPECT_EQ(a.x, 2.0 * (i + 1));  // the command after the go-to never ran
  }
}

TEST_F(ActorUpdate, GoToMotionAtTheMotionsLengthLeavesItAtItsEnd) {
  // "n" has two commands, so step 2 is its end: a valid target at which nothing runs. move_x stays
  // 0 because neither the command after the go-to nor the one in "n" is reached.
  typeBuilder().motion("m", {goTo("n", 2), moveBy(9, 9)}).motion("n", {moveBy(1, 1), img("x", 5)}).install("t");
  CActor& a = add("t", "m");
  updateCapturing();
  EXPECT_EQ(a.motion, &getActorLibrary().types["t"].motion_map["n"]);
  EXPECT_EQ(a.step, 2);
  EXPECT_EQ(a.move_x, 0);
}

TEST_F(ActorUpdate, ExitEndsTheUpdateBeforeMovementAndTheActorIsRemoved) {
  // The picture's wait of 1 puts the exit in the second frame, after one full frame of movement
  // and scaling.
  typeBuilder().motion("m", {moveBy(5, 0), img("p", 1), exitActor(), moveBy(50, 0)}).install("t");
  CActor& a = add("t", "m");
  a.dynamic_scale_x = 1;
  updateCapturing();
  EXPECT_EQ(a.x, 5);
  EXPECT_EQ(a.scale_x, 2);
  updateCapturing();  // the exit runs: no move, no scale change, then removal
  // Only the list is checked now, since the reference `a` no longer refers to a live actor.
  EXPECT_EQ(getActorManager().list().size(), 0u);
}

TEST_F(ActorUpdate, PerFrameChangesClampScaleAndLetBlendLeaveItsRange) {
  typeBuilder().motion("m", {img("p", 100)}).install("t");
  CActor& a = add("t", "m");
  // From 1 the scale goes to 0.6 and 0.2, and the third step would give -0.2, which is raised to
  // 0.
  a.dynamic_scale_x = -0.4;
  a.scale_y = -3;  // set negative by a script: raised at the next step 5
  a.blend_factor = 250;
  a.dynamic_blend_factor = 3;
  a.dynamic_rotation = 30;
  updateCapturing(3);
  EXPECT_EQ(a.scale_x, 0.0);
  EXPECT_EQ(a.scale_y, 0.0);
  // 250 + 3 * 3 = 259: unlike the scale, the blend factor is not held within a range.
  EXPECT_EQ(a.blend_factor, 259);
  EXPECT_EQ(a.rotation, 90);
  EXPECT_EQ(a.wait, 97);
}

TEST_F(ActorUpdate, TransitionClearsEveryHitBoxButKeepsItsCorners) {
  typeBuilder()
      .motion("m", {hit(3, -1, -2, 3, 4, 5), img("p", 1), goTo("n", 0)})
      .motion("n", {img("p", 9)})
      .install("t");
  CActor& a = add("t", "m");
  updateCapturing();
  EXPECT_TRUE(a.hit_boxes[3].active);
  // The second frame runs the go-to. Entering "n" switches box 3 off but leaves the corners and
  // group written in the first frame.
  updateCapturing();
  EXPECT_FALSE(a.hit_boxes[3].active);
  EXPECT_EQ(a.hit_boxes[3].x1, -1);
  EXPECT_EQ(a.hit_boxes[3].y2, 4);
  EXPECT_EQ(a.hit_boxes[3].target_group, 5);
}

TEST_F(ActorUpdate, PassiveRunsFirstAndItsTransitionTakesEffectInTheSameFrame) {
  typeBuilder()
      .motion("m", {img("p", 100)})
      .motion("a", {moveBy(1, 0), img("p", 100)})
      .motion("b", {moveBy(0, 1), img("p", 100)})
      .script("fun passive(actor) { actor.transition(\"a\", 0, false); actor.transition(\"b\", 0, false); }", true)
      .install("t");
  CActor& a = add("t", "m");
  // The later of two requests wins, so "a" is never entered. y is already 2 - 1 = 1 after one
  // update, which shows that "b" began in the same frame as the request.
  EXPECT_EQ(updateCapturing(), "");
  EXPECT_EQ(a.move_x, 0);  // only the second request was applied
  EXPECT_EQ(a.move_y, 1);
  EXPECT_EQ(a.y, 1);
}

TEST_F(ActorUpdate, AnErrorInPassiveIsPrintedAndTheUpdateGoesOn) {
  typeBuilder()
      .motion("m", {moveBy(1, 0), img("p", 5)})
      .script("fun passive(actor) { throw \"boom\"; }", true)
      .install("t");
  CActor& a = add("t", "m");
  const std::string out = updateCapturing();
  EXPECT_NE(out.find("boom"), std::string::npos) << out;
  EXPECT_EQ(a.x, 1);
}

TEST_F(ActorUpdate, TypeWithoutCodeThatAsksForPassiveGetsTheNotDefinedError) {
  typeBuilder().motion("m", {img("p", 5)}).install("t");
  // Set by hand because the type was installed without a script: the update then looks for a
  // passive function that isn't there and prints the error.
  getActorLibrary().types["t"].xtal_passive = true;
  add("t", "m");
  EXPECT_NE(updateCapturing().find("XRE1015"), std::string::npos);
}

TEST_F(ActorUpdate, ScriptCallCommandsTransitionTakesEffectBeforeTheNextCommand) {
  typeBuilder()
      .motion("m", {scriptCall("jump"), moveBy(100, 0), img("p", 5)})
      .motion("air", {moveBy(0, -2), img("p", 5)})
      .script("fun jump(actor) { actor.transition(\"air\", 0, false); }")
      .install("t");
  CActor& a = add("t", "m");
  // Had the transition waited for the end of the command loop, moveBy(100, 0) would have run
  // first. Instead "air" takes over at once and moves the actor in this same frame.
  EXPECT_EQ(updateCapturing(), "");
  EXPECT_EQ(a.move_x, 0);
  EXPECT_EQ(a.y, -2);
}

TEST_F(ActorUpdate, ScriptCallErrorsArePrintedAndTheLoopGoesOn) {
  // The script defines only a variable, so the call fails, but the commands after it still run and
  // x reaches 4.
  typeBuilder().motion("m", {scriptCall("missing"), moveBy(4, 0), img("p", 5)}).script("x: 1;").install("t");
  CActor& a = add("t", "m");
  EXPECT_NE(updateCapturing().find("XRE1015"), std::string::npos);
  EXPECT_EQ(a.x, 4);
}

TEST_F(ActorUpdate, SetTextureWithAWaitFromAScriptCallEndsTheLoop) {
  typeBuilder()
      .motion("m", {scriptCall("show"), moveBy(1, 0), img("p", 0)})
      .script("fun show(actor) { actor.setTexture(-1, 2); }")
      .install("t");
  CActor& a = add("t", "m");
  updateCapturing();
  // The wait of 2 set inside the script call ends the loop just as a picture command's would, so
  // the next command has not run and step is 1. Frame 2 uses up the wait and frame 3 runs the
  // move.
  EXPECT_EQ(a.move_x, 0);
  EXPECT_EQ(a.step, 1);
  updateCapturing(2);
  EXPECT_EQ(a.move_x, 1);
}

TEST_F(ActorUpdate, MotionThatLoopsWithoutAWaitStopsWithAnErrorNamingItsTypeAndMotion) {
  // The go-to returns to step 0 with no wait in between, so only the bound on commands, 10000,
  // ends the loop.
  typeBuilder().motion("spin", {moveBy(1, 0), goTo("spin", 0)}).install("whirl");
  CActor& a = add("whirl", "spin");
  const std::string out = updateCapturing();
  EXPECT_NE(out.find("\"spin\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"whirl\""), std::string::npos) << out;
  EXPECT_NE(out.find("10000"), std::string::npos) << out;
  EXPECT_EQ(a.x, 0);  // stopped before movement
  // The error stops this update but does not remove the actor.
  EXPECT_EQ(getActorManager().list().size(), 1u);
}

TEST_F(ActorUpdate, GoToCommandWithAnUnknownMotionOrStepPrintsAnErrorAndChangesNothing) {
  // Both bad targets are met in one frame, because a failed go-to is passed over like a finished
  // command. Step 7 lies past the end of a motion of four commands.
  typeBuilder().motion("m", {goTo("nowhere", 0), goTo("m", 7), moveBy(1, 0), img("p", 5)}).install("t");
  CActor& a = add("t", "m");
  const std::string out = updateCapturing();
  EXPECT_NE(out.find("no motion \"nowhere\""), std::string::npos) << out;
  EXPECT_NE(out.find("step 7"), std::string::npos) << out;
  EXPECT_EQ(a.x, 1);  // the loop went on with the next commands
  EXPECT_EQ(a.pending_motion, nullptr);
}

TEST_F(ActorUpdate, ListElementWithoutACommandIsPassedOver) {
  typeBuilder().motion("m", {nullptr, moveBy(1, 0), img("p", 5)}).install("t");
  CActor& a = add("t", "m");
  updateCapturing();
  EXPECT_EQ(a.x, 1);
}

}  // namespace
