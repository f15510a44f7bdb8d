// The script class CActor, driven from Xtal: the methods' effects, their
// declared types and named parameters, the errors for values out of range,
// and what a script meets through a reference to a removed actor.
#include <gtest/gtest.h>

#include <cmath>

#include "actor/command.h"
#include "actor_fixture.h"
#include "engine/input.h"
#include "platform/kit/headless.h"

using namespace actortest;
using kit::headless::Op;

namespace {

// Runs short Xtal fragments against a live actor and compares the actor's fields, the returned
// values and the error text with expected ones. SetUp installs the type "hero", whose motions
// "stand" and "walk" and function "landed" most tests rely on. Fragments go through with(), which
// wraps the text in a function, calls it with the actor's script value and collects the error;
// valueOf() insists that no error came, while errorOf() hands the text back for a search. Tests
// needing a passive function or an exit command install a further type first. The library and the
// actor manager are reached through global getters, so the script calls and the C++ checks work on
// the same objects.
class ActorScript : public actorTest {
 protected:
  void SetUp() override {
    actorTest::SetUp();
    typeBuilder()
        .motion("stand", {img("p", 100)})
        .motion("walk", {moveBy(1, 0), img("p", 100)})
        .script("fun landed(a) { }")
        .install("hero");
  }
  // Runs `body` as the body of a function of one parameter `a`, given the
  // actor; the result, and the error text it left ("" when none).
  std::pair<xtal::Handle, std::string> with(CActor& actor, const std::string& body) {
    xtal::Handle code = run("fun f(a) { " + body + " }");
    // Checked before the call, so a fragment that doesn't compile is reported here and the text
    // taken after the call belongs to the call alone.
    EXPECT_EQ(takeError(), "");
    const xtal::Value args[1] = {actor.scriptValue()};
    xtal::Handle result = xtal::call(xtal::member(code, "f"), args);
    return {result, takeError()};
  }
  std::string errorOf(CActor& actor, const std::string& body) { return with(actor, body).second; }
  // A script error is a non-fatal failure that prints the fragment; the result is still returned,
  // so the caller's later checks run as well.
  xtal::Handle valueOf(CActor& actor, const std::string& body) {
    auto [result, error] = with(actor, body);
    EXPECT_EQ(error, "") << body;
    return result;
  }
};

TEST_F(ActorScript, GettersNarrowToFloatAndSetPosWithCollisionQueuesOneDisplacement) {
  CActor& a = add("hero", "stand");
  a.x = 0.1;
  EXPECT_EQ(valueOf(a, "return a.getX();")->asFloat(), 0.1f);
  EXPECT_TRUE(valueOf(a, "return a.getX();")->isFloat());
  // Both calls ask for the same target, once by position and once by name. The displacement is
  // target minus current value, 10 - 0.1 = 9.9, and the second request replaces the first; adding
  // them would give 19.8.
  valueOf(a, "a.setPos(10, 20, true); a.setPos(10, 20, collision: true);");
  EXPECT_DOUBLE_EQ(a.pending_x, 10 - 0.1);
  EXPECT_EQ(a.pending_y, 20);
  EXPECT_EQ(a.y, 0);
  // Without the collision argument the values are written at once instead of being queued.
  valueOf(a, "a.setPos(3.5, -2);");
  EXPECT_EQ(a.x, 3.5);
  EXPECT_EQ(a.y, -2);
}

TEST_F(ActorScript, SetMoveOnATurnedActorAndTurnTwice) {
  CActor& a = add("hero", "stand");
  // Box 0 is on and box 4 is off, so one turn shows both cases.
  a.hit_boxes[0] = {true, -3, -10, 5, 0, 0};
  a.hit_boxes[4] = {false, 1, 1, 2, 2, 0};
  // The two flags choose the axes: 3 is taken and, because the actor is already turned, stored as
  // -3, while 7 is ignored and move_y stays 0.
  valueOf(a, "a.turn(); a.setMove(true, false, 3, 7);");
  EXPECT_TRUE(a.turned);
  EXPECT_EQ(a.move_x, -3);
  EXPECT_EQ(a.move_y, 0);
  // Mirroring negates and swaps the two sides: x1 becomes -5 from the old x2 of 5, and x2 becomes
  // 3 from the old x1 of -3, so x1 stays the smaller one.
  EXPECT_EQ(a.hit_boxes[0].x1, -5);
  EXPECT_EQ(a.hit_boxes[0].x2, 3);
  EXPECT_EQ(a.hit_boxes[4].x1, 1);  // switched off: left as it is
  a.img_x = 6;
  a.grav_x = 0.25;
  a.vel_x = -1;
  a.grav_x_limit = 2;
  a.pending_x = 9;
  // Three turns amount to one, so each mirrored field ends with its sign flipped once. The queued
  // pending_x is not among them and keeps its 9.
  valueOf(a, "a.turn(); a.turn(); a.turn();");
  EXPECT_FALSE(a.isTurn());
  EXPECT_EQ(a.move_x, 3);
  EXPECT_EQ(a.img_x, -6);
  EXPECT_EQ(a.grav_x, -0.25);
  EXPECT_EQ(a.vel_x, 1);
  EXPECT_EQ(a.grav_x_limit, -2);
  EXPECT_EQ(a.pending_x, 9);
  EXPECT_EQ(a.hit_boxes[0].x1, -3);
  EXPECT_FALSE(valueOf(a, "return a.isTurn();")->asBool());
}

TEST_F(ActorScript, SetBlendMapsItsIndexAndKeepsTheModeForOthers) {
  CActor& a = add("hero", "stand");
  // Indices 0 to 3 map to themselves; 4 and 5 map to 11 and 10, in that order, so the table can't
  // be replaced by adding an offset.
  const int modes[8] = {0, 1, 2, 3, 11, 10, 12, 13};
  for (int i = 0; i < 8; ++i) {
    valueOf(a, "a.setBlend(" + std::to_string(i) + ", 200, 1);");
    EXPECT_EQ(a.blend_mode, modes[i]);
  }
  // Index 9 has no entry, so the mode stays at the 13 left by the loop's last pass, yet both
  // factors are still taken.
  valueOf(a, "a.setBlend(9, 128, 0);");
  EXPECT_EQ(a.blend_mode, 13);
  EXPECT_EQ(a.blend_factor, 128);
  EXPECT_EQ(a.dynamic_blend_factor, 0);
}

TEST_F(ActorScript, ScaleRotationVectorAndRenderLimit) {
  CActor& a = add("hero", "stand");
  // Each flag admits the value in the same place of the second half: 2 and 5 are taken, 3 and 4
  // are dropped. setRotation likewise drops 9 and takes 1.5. setDirection then replaces the angle
  // of 90 and leaves the speed of 4.
  valueOf(a,
          "a.setScale(true, false, false, true, 2, 3, 4, 5); a.setRotation(false, true, 9, 1.5);"
          "a.setVectorMove(90, 4); a.setDirection(180); a.setRenderLimit(16, -1);");
  EXPECT_EQ(a.scale_x, 2);
  EXPECT_EQ(a.scale_y, 1);
  EXPECT_EQ(a.dynamic_scale_x, 0);
  EXPECT_EQ(a.dynamic_scale_y, 5);
  EXPECT_EQ(a.rotation, 0);
  EXPECT_EQ(a.dynamic_rotation, 1.5);
  // Scripts give degrees and the field holds radians.
  EXPECT_DOUBLE_EQ(a.vector_angle, 180 * 0.017453292519943295);
  EXPECT_EQ(a.vector_speed, 4);
  EXPECT_EQ(a.render_limit_w, 16);
  EXPECT_EQ(a.render_limit_h, -1);
}

TEST_F(ActorScript, SetTextureTakesTheImagesSize) {
  CActor& a = add("hero", "stand");
  const int graph = kit::makeDrawableImage(21, 9);
  // Set to a nonzero value so that the reset by setTexture can be seen.
  a.img_x = 5;
  valueOf(a, "a.setTexture(" + std::to_string(graph) + ", 3);");
  EXPECT_EQ(a.graph, graph);
  EXPECT_EQ(a.wait, 3);
  EXPECT_EQ(a.img_x, 0);
  // Half the width in whole numbers, 21 / 2 = 10, but the full height of 9.
  EXPECT_EQ(a.img_offset_x, 10);
  EXPECT_EQ(a.img_offset_y, 9);
}

TEST_F(ActorScript, TransitionKeepAndRestart) {
  CActor& a = add("hero", "stand");
  // Asking for the motion already running, with the last argument true, drops the request for
  // "walk" and lets "stand" carry on.
  valueOf(a, "a.transition(\"walk\", 0, false); a.transition(\"stand\", 0, true);");
  EXPECT_EQ(a.pending_motion, nullptr);  // the earlier request is cancelled
  // Values from the middle of the motion: had it merely gone on, wait would be 49 after the update
  // instead of 99.
  a.step = 1;
  a.wait = 50;
  valueOf(a, "a.transition(\"stand\", 0, false);");
  updateCapturing();
  EXPECT_EQ(a.step, 1);  // restarted: its first command ran again and waits anew
  EXPECT_EQ(a.wait, 99);
}

TEST_F(ActorScript, OutOfRangeValuesRaiseErrorsNamingTheMethodAndChangeNothing) {
  CActor& a = add("hero", "stand");
  // The expected text is searched for within the error, so it may stop early, as "step -1" does.
  // "walk" has two commands, and step 2, its end, still counts as valid, hence the range 0 to 2.
  struct errorCase {
    const char* body;
    const char* expected;
  } cases[] = {
      {"a.transition(\"fly\", 0, false);", "CActor.transition: the type \"hero\" has no motion \"fly\""},
      {"a.transition(\"walk\", 3, false);", "CActor.transition: step 3 lies outside 0 to 2"},
      {"a.transition(\"walk\", -1, false);", "CActor.transition: step -1"},
      {"a.hitDetect(21);", "CActor.hitDetect: hit box 21 lies outside 0 to 20"},
      {"a.hitDetect(-1, pos: true);", "CActor.hitDetect: hit box -1"},
      {"a.setReact(\"landed\", 3);", "CActor.setReact: reaction 3 lies outside 0 to 2"},
      {"a.isHitMap(-1);", "CActor.isHitMap: contact flag -1 lies outside 0 to 2"},
      {"a.call(\"ghost\", \"stand\", 0, 0, 0);", "CActor.call: the actor library has no type \"ghost\""},
      {"a.call(\"hero\", \"fly\", 0, 0, 0);", "CActor.call: the type \"hero\" has no motion \"fly\""},
  };
  for (const errorCase& c : cases) {
    const std::string error = errorOf(a, c.body);
    EXPECT_NE(error.find(c.expected), std::string::npos) << c.body << "\n" << error;
  }
  // No failed call had a side effect: no transition is waiting, reaction 2 is still null, and the
  // two failed calls of call() added no actor.
  EXPECT_EQ(a.pending_motion, nullptr);
  EXPECT_TRUE(a.reacts[2]->isNull());
  EXPECT_EQ(getActorManager().list().size(), 1u);
}

TEST_F(ActorScript, DeclaredTypesAreCheckedByTheRuntime) {
  CActor& a = add("hero", "stand");
  EXPECT_NE(errorOf(a, "a.setPos(\"x\", 1);").find("XRE1001"), std::string::npos);
  // Only the start of the code is searched for, so this accepts any error whose code begins with
  // these characters.
  EXPECT_NE(errorOf(a, "a.sleep();").find("XRE100"), std::string::npos);
  EXPECT_NE(errorOf(a, "a.set_vars(3);").find("XRE1001"), std::string::npos);
}

TEST_F(ActorScript, CallPlacesTheNewActorByFacing) {
  CActor& a = add("hero", "stand");
  a.x = 100;
  a.y = 50;
  a.turned = true;
  // The caller is turned, so the offset of 16 is subtracted, 100 - 16 = 84, while the second
  // offset is simply added, 50 + 2 = 52. With no turn argument the new actor takes the caller's
  // facing.
  const xtal::Handle left = valueOf(a, "return a.call(\"hero\", \"walk\", 16, 2, 7);");
  CActor* b = CActor::fromScript(left);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->x, 84);
  EXPECT_EQ(b->y, 52);
  EXPECT_TRUE(b->turned);
  EXPECT_EQ(b->priority, 7);
  // Turn value 1 gives an unturned actor although the caller is turned, and the offset follows the
  // new facing: 100 + 16 = 116. Value 2 below gives a turned one, back at 84.
  CActor* c = CActor::fromScript(valueOf(a, "return a.call(\"hero\", \"walk\", 16, 0, 0, turn: 1);"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 116);
  EXPECT_FALSE(c->turned);
  CActor* d = CActor::fromScript(valueOf(a, "return a.call(\"hero\", \"walk\", 16, 0, 0, 2);"));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->turned);
  EXPECT_EQ(getActorManager().list().back().x, 84);  // d: appended last
}

TEST_F(ActorScript, HitDetectOnASwitchedOffBoxIsNull) {
  CActor& a = add("hero", "stand");
  // Null marks a box that is off, so a script can tell it from a box that is on, which yields an
  // array even with no other actor present.
  EXPECT_TRUE(valueOf(a, "return a.hitDetect(0);")->isNull());
  a.hit_boxes[0].active = true;
  EXPECT_TRUE(xtal::isArray(valueOf(a, "return a.hitDetect(0);")));
}

TEST_F(ActorScript, SleepInPassiveSkipsTheNextTwoUpdates) {
  // The variable "first" limits the sleep to one request; without it passive would ask again on
  // waking and the last update would not fit the expected 2.
  typeBuilder()
      .motion("m", {moveBy(1, 0), img("p", 100)})
      .script("first: true; fun passive(a) { if (first) { first = false; a.sleep(2); } }", true)
      .install("sleeper");
  CActor& a = add("sleeper", "m");
  // The update in which sleep is called still completes, so x reaches 1; the two after it are
  // skipped and the fourth moves again.
  updateCapturing();
  EXPECT_EQ(a.x, 1);
  updateCapturing(2);
  EXPECT_EQ(a.x, 1);
  updateCapturing();
  EXPECT_EQ(a.x, 2);
}

TEST_F(ActorScript, VarsIsTheActorsOwnMapAndOutlivesIt) {
  CActor& a = add("hero", "stand");
  valueOf(a, "a.vars[\"hp\"] = 3;");
  EXPECT_EQ(xtal::mapGet(a.vars, xtal::str("hp")).asInt(), 3);
  const xtal::Handle kept = valueOf(a, "m: [\"n\": 1]; a.set_vars(m); return a.vars;");
  // Compares identity, not content: set_vars stores the very map it is given, and reading vars
  // returns that map.
  EXPECT_EQ(kept.get(), a.vars.get());
  a.exited = true;
  getActorManager().update();  // removed
  // A full collection after the removal shows that the handle alone keeps the map alive. The
  // reference `a` must not be used from here on.
  xtal::fullGc();
  EXPECT_EQ(xtal::mapGet(kept, xtal::str("n")).asInt(), 1);
}

TEST_F(ActorScript, ReferenceToARemovedActorRaisesInsteadOfReachingItsBlock) {
  typeBuilder().motion("gone", {exitActor()}).install("blink");
  CActor& a = add("blink", "gone");
  xtal::Handle code = run("kept: null; fun keep(a) { kept = a; } fun poke() { return kept.getX(); }");
  const xtal::Value args[1] = {a.scriptValue()};
  xtal::call(xtal::member(code, "keep"), args);
  updateCapturing();     // exits and is removed
  add("hero", "stand");  // takes the freed block
  // A bare pointer would quietly read the new hero's x here. The error shows that the reference
  // itself knows its actor is gone.
  xtal::call(xtal::member(code, "poke"));
  EXPECT_NE(takeError().find("CActor.getX: the actor has been removed"), std::string::npos);
  EXPECT_EQ(CActor::fromScript(xtal::member(code, "kept")), nullptr);
}

TEST_F(ActorScript, GetCommandReadsTheMirroredHistoryWhenTurned) {
  // One direction step, 4, together with button 0x10 in the newest frame. As it is no trigger
  // command, no earlier frame with the button up is needed.
  CCommand::commandPreset forward;
  forward.command = {CCommand::commandType(4)};
  forward.button = {CInput::buttonType(0x10)};
  forward.button_frame = 1;
  forward.command_frame = 2;
  forward.trigger = false;
  getActorLibrary().types["hero"].command_table.command_map.emplace("forward", forward);
  CActor& a = add("hero", "stand");
  getInputManager().pushWords(0x12, 0);  // left with the button
  // Unturned, the actor reads the plain history, where 0x12 holds 2 and not 4. Once turned it
  // reads the mirrored word 0x14, which matches.
  EXPECT_FALSE(valueOf(a, "return a.getCommand(\"forward\");")->asBool());
  a.turned = true;
  EXPECT_TRUE(valueOf(a, "return a.getCommand(\"forward\", pad: 0);")->asBool());
  // The input was pushed for player 0 only, so pad 1 has nothing to match. An unknown command name
  // gives false rather than an error.
  EXPECT_FALSE(valueOf(a, "return a.getCommand(\"forward\", 1);")->asBool());
  EXPECT_FALSE(valueOf(a, "return a.getCommand(\"unknown\");")->asBool());
}

TEST_F(ActorScript, PlaySEAndFilters) {
  getActorLibrary().se_map["jump"] = 8;
  CActor& a = add("hero", "stand");
  // Dropped so that the count below covers the script calls of this test alone.
  kit::headless::clearRecords();
  valueOf(a, "a.playSE(\"jump\"); a.playSE(\"nothing\"); a.setFilterHSB(1, 2, 3, 4);");
  const auto& records = kit::headless::records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].args[0], 8);
  EXPECT_EQ(records[1].args[0], -1);
  EXPECT_TRUE(bool(a.filter));
  EXPECT_EQ(a.graph, -1);  // the picture is not changed
  valueOf(a, "a.clearFilter();");
  EXPECT_FALSE(bool(a.filter));
  // The library is shared, so the entry is removed rather than left for later tests.
  getActorLibrary().se_map.clear();
}

TEST_F(ActorScript, ReactionWithANameTheCodeLacksRaisesTheNotDefinedError) {
  CActor& a = add("hero", "stand");
  // Naming a function the code lacks raises nothing yet: undefined is stored, and the error comes
  // only when the reaction runs.
  valueOf(a, "a.setReact(\"nothing\", 0); a.setReact(\"landed\", 1);");
  EXPECT_TRUE(a.reacts[0]->isUndefined());
  a.react(0);
  EXPECT_NE(takeError().find("XRE1015"), std::string::npos);
  a.react(1);
  a.react(2);  // null: skipped
  EXPECT_EQ(takeError(), "");
}

}  // namespace
