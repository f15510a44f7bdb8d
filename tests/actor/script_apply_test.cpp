// The motion-script commands' effects on an actor: mirroring for a turned
// actor, the flags that leave parts unchanged, the image command's filtered
// copy, the sound-effect command, and commands whose values lie outside what
// an actor has.
#include <gtest/gtest.h>

#include "actor_fixture.h"
#include "platform/kit/headless.h"

using namespace actortest;
using kit::headless::Op;

namespace {

using ints = std::vector<int>;

// Each case starts from one type "t" whose motion "m" shows the picture "p". The texture is
// installed as 3, which is the number the cases expect in graph whenever the unfiltered picture is
// shown.
class ScriptApply : public actorTest {
 protected:
  void SetUp() override {
    actorTest::SetUp();
    typeBuilder().motion("m", {img("p", 1)}).texture("p", 3).install("t");
  }
  // The turn is set only after add has returned, so it bears on the command under test and not on
  // what add did.
  CActor& fresh(bool turned = false) {
    CActor& a = add("t", "m");
    a.turned = turned;
    return a;
  }
  // Captures standard output around the one apply call, so the returned text holds nothing printed
  // earlier.
  std::string applying(const IScript& command, CActor& a) {
    testing::internal::CaptureStdout();
    command.apply(a);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ScriptApply, ImageCommandMirrorsOnlyTheAnchorAndKeepsAnUnknownKeysPicture) {
  CActor& a = fresh(true);
  const auto command = img("p", 4, 12, 7, 8, 16);
  command->apply(a);
  EXPECT_EQ(a.graph, 3);
  EXPECT_EQ(a.wait, 4);
  EXPECT_EQ(a.img_x, -12);
  // The sign changes in the actor only. If apply wrote -12 back into the command, applying it
  // again would give 12.
  EXPECT_EQ(static_cast<const CScriptImg&>(*command).img_x, 12);
  EXPECT_EQ(a.img_y, 7);
  EXPECT_EQ(a.img_offset_x, 8);
  EXPECT_EQ(a.img_offset_y, 16);
  // With an unknown key only the picture stays: the anchor 1 is still taken over and mirrored to
  // -1.
  img("absent", 0, 1)->apply(a);
  EXPECT_EQ(a.graph, 3);
  EXPECT_EQ(a.img_x, -1);
}

TEST_F(ScriptApply, MoveCommandAppliesOnlyEnabledPartsMirroredWhenTurned) {
  CActor& a = fresh(true);
  a.vel_x = 5;
  a.vel_y = 6;
  CScriptMove command;
  command.move_x = 2;
  command.move_x_disable = false;
  command.grav_x = 0.5;
  command.grav_x_limit = 4;
  command.grav_x_disable = false;
  // The limit's flag does not hold back its value: 4 still arrives as -4, but grav_x_limit_on
  // stays false.
  command.grav_x_limit_disable = true;
  command.move_y = 9;  // disabled
  command.apply(a);
  EXPECT_EQ(a.move_x, -2);
  EXPECT_EQ(a.grav_x, -0.5);
  EXPECT_EQ(a.grav_x_limit, -4);
  // Enabling gravity in x restarts its velocity, so the 5 set above is gone.
  EXPECT_EQ(a.vel_x, 0);
  EXPECT_FALSE(a.grav_x_limit_on);
  EXPECT_EQ(a.move_y, 0);
  EXPECT_EQ(a.vel_y, 6);  // gravity in y disabled: its velocity stays

  CActor& b = fresh();
  CScriptMove nothing;  // every flag set
  b.move_x = 1;
  nothing.apply(b);
  EXPECT_EQ(b.move_x, 1);
}

TEST_F(ScriptApply, HitCommandMirrorsTheEdgesAndDisableKeepsTheCorners) {
  CActor& a = fresh(true);
  // Mirroring negates the x edges and swaps them, so x1 stays the smaller: -4 and 10 become -10
  // and 4. The y edges are unchanged.
  hit(2, -4, -8, 10, 0, 6)->apply(a);
  const hitBox& box = a.hit_boxes[2];
  EXPECT_TRUE(box.active);
  EXPECT_EQ(box.x1, -10);
  EXPECT_EQ(box.x2, 4);
  EXPECT_EQ(box.y1, -8);
  EXPECT_EQ(box.y2, 0);
  EXPECT_EQ(box.target_group, 6);
  hitOff(2)->apply(a);
  EXPECT_FALSE(box.active);
  EXPECT_EQ(box.x1, -10);
}

TEST_F(ScriptApply, HitCommandOutsideTheBoxesPrintsAnErrorAndChangesNothing) {
  CActor& a = fresh();
  // Three values out of range: box 21, target group -1 on the valid box 0, and box -3 in the
  // command that switches a box off.
  for (const auto& command : {hit(21, 0, 0, 1, 1, 0), hit(0, 0, 0, 1, 1, -1), hitOff(-3)}) {
    const std::string out = applying(*command, a);
    EXPECT_NE(out.find("\"m\" of the type \"t\""), std::string::npos) << out;
  }
  for (const hitBox& box : a.hit_boxes) EXPECT_FALSE(box.active);
}

TEST_F(ScriptApply, ScalingRotationAndBlend) {
  CActor& a = fresh(true);
  CScriptScaling scaling;
  scaling.x = 2;
  scaling.x_disable = false;
  scaling.dynamic_y = -0.1;
  scaling.dynamic_y_disable = false;
  scaling.apply(a);
  EXPECT_EQ(a.scale_x, 2);
  EXPECT_EQ(a.scale_y, 1);
  EXPECT_EQ(a.dynamic_scale_y, -0.1);

  CScriptRotation rotation;
  rotation.z = 30;
  rotation.z_disable = false;
  rotation.apply(a);
  EXPECT_EQ(a.rotation, 30);  // not mirrored

  CScriptBlend blend;
  blend.type = 11;
  blend.factor = 64;
  blend.dynamic_factor = -2;
  blend.apply(a);
  EXPECT_EQ(a.blend_mode, 11);  // the kit's number, not mapped
  EXPECT_EQ(a.blend_factor, 64);
  EXPECT_EQ(a.dynamic_blend_factor, -2);
}

TEST_F(ScriptApply, FilteredImageReplacesItsCopyEachTime) {
  CActor& a = fresh();
  a.setFilterHSB(0, 30, -5, 10);
  // Cleared after the filter is set, so the single record expected below comes from the image
  // command.
  kit::headless::clearRecords();
  img("p", 1, 0, 0, 8, 16)->apply(a);
  const int firstCopy = a.filtered_graph;
  EXPECT_NE(firstCopy, -1);
  EXPECT_EQ(a.graph, firstCopy);
  int width = 0, height = 0;
  ASSERT_EQ(kit::getImageSize(firstCopy, &width, &height), 0);
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  const auto& records = kit::headless::records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].op, Op::FilterHSB);
  // The filter call takes the source picture, the copy it writes to, then the four values of
  // setFilterHSB in their order.
  EXPECT_EQ(ints(records[0].args, records[0].args + 6), (ints{3, firstCopy, 0, 30, -5, 10}));

  img("p", 1, 0, 0, 4, 4)->apply(a);  // releases the first copy, makes another
  EXPECT_NE(a.filtered_graph, -1);
  EXPECT_EQ(a.graph, a.filtered_graph);
  // A released handle may be given out again. If the new copy has the same number, asking for its
  // size would succeed, so the release can be checked only when the numbers differ.
  if (a.filtered_graph != firstCopy) {
    EXPECT_EQ(kit::getImageSize(firstCopy, &width, &height), -1);
  }

  // A key the type lacks: the held copy is the source, released only after.
  const int held = a.filtered_graph;
  kit::headless::clearRecords();
  img("absent", 1, 0, 0, 4, 4)->apply(a);
  ASSERT_EQ(kit::headless::records().size(), 1u);
  EXPECT_EQ(kit::headless::records()[0].args[0], held);
  EXPECT_EQ(a.graph, a.filtered_graph);

  a.clearFilter();
  // The copy's handle, still shown after the filter is cleared. The next image command returns to
  // 3 without a filter, yet filtered_graph must go on holding this handle.
  const int shown = a.graph;
  img("p", 1)->apply(a);
  EXPECT_EQ(a.graph, 3);
  EXPECT_EQ(a.filtered_graph, shown);  // kept until a filtered image or the end
}

TEST_F(ScriptApply, SoundEffectCommandPlaysTheTablesSoundOnce) {
  getActorLibrary().se_map["hit"] = 42;
  CActor& a = fresh();
  CScriptSE se;
  se.name = "hit";
  kit::headless::clearRecords();
  se.apply(a);
  // An unknown name still reaches the kit as a play call, with handle -1, hence two records.
  se.name = "missing";
  se.apply(a);
  const auto& records = kit::headless::records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].op, Op::PlaySound);
  EXPECT_EQ(records[0].args[0], 42);
  EXPECT_EQ(records[0].args[1], kit::kPlayOnce);
  EXPECT_EQ(records[1].args[0], -1);  // plays nothing
  // The sound table belongs to the library and not to the actor, so the entry is taken out here.
  getActorLibrary().se_map.clear();
}

}  // namespace
