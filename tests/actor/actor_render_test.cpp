// Actor drawing, checked on the draw calls the headless kit records: the
// corners through S·R, T and the camera, the -1000 priority rule, the turned
// corner order, rotation followed by scaling, truncation, the render limit
// and the blend mode.
#include <gtest/gtest.h>

#include <vector>

#include "actor_fixture.h"
#include "platform/kit/headless.h"

using namespace actortest;
using kit::headless::Op;

namespace {

using ints = std::vector<int>;

class ActorRender : public actorTest {
 protected:
  CActor& pictured(double x, double y, int hw, int h, int priority = -1000) {
    typeBuilder().motion("m", {img("p", 1)}).install("t");
    CActor& a = add("t", "m", priority);
    a.x = x;
    a.y = y;
    a.graph = 5;
    a.img_x = 0;
    a.img_y = 0;
    a.img_offset_x = hw;
    a.img_offset_y = h;
    return a;
  }
  // The records of one render() call.
  std::vector<kit::headless::Record> drawn(const CActor& a) {
    kit::headless::clearRecords();
    a.render();
    return kit::headless::records();
  }
  // The eight corner coordinates of the single quad drawn.
  ints quad(const CActor& a) {
    const auto records = drawn(a);
    EXPECT_EQ(records.size(), 2u);
    if (records.size() != 2 || records[1].op != Op::DrawQuad) return {};
    EXPECT_EQ(records[1].args[8], a.graph);
    EXPECT_EQ(records[1].args[9], 1);  // transparency on
    return ints(records[1].args, records[1].args + 8);
  }
};

TEST_F(ActorRender, PriorityMinus1000IsDrawnInScreenPixels) {
  getCamera().setScreenSize(800, 600);
  getCamera().setPos(300, 300);
  getCamera().rebuildView();
  CActor& a = pictured(100.7, 50.2, 10, 10);
  EXPECT_EQ(quad(a), (ints{90, 40, 110, 40, 110, 50, 90, 50}));
  a.priority = -999;  // through the camera: shifted by (400 - 300, 300 - 300)
  EXPECT_EQ(quad(a), (ints{190, 40, 210, 40, 210, 50, 190, 50}));
}

TEST_F(ActorRender, CameraViewWithProportion) {
  getCamera().setScreenSize(800, 600);
  getCamera().setPos(100, 50);
  getCamera().setProportion(2);
  getCamera().rebuildView();
  CActor& a = pictured(110, 50, 0, 0, 0);
  EXPECT_EQ(quad(a), (ints{420, 300, 420, 300, 420, 300, 420, 300}));
}

TEST_F(ActorRender, TurnedActorIsMirroredWithinTheQuad) {
  CActor& a = pictured(100, 100, 10, 20);
  a.img_x = 4;
  const ints plain = quad(a);
  EXPECT_EQ(plain, (ints{94, 80, 114, 80, 114, 100, 94, 100}));
  a.turned = true;
  // TR, TL, BL, BR of the same points.
  EXPECT_EQ(quad(a), (ints{114, 80, 94, 80, 94, 100, 114, 100}));
}

TEST_F(ActorRender, RotationComesBeforeScalingAndIsNotMirrored) {
  CActor& a = pictured(100, 100, 10, 20);
  a.rotation = 90;
  a.scale_x = 2;
  // The picture's 20-pixel height lies along x once turned, and doubles.
  const ints expected{140, 90, 140, 110, 100, 110, 100, 90};
  EXPECT_EQ(quad(a), expected);
  a.turned = true;
  EXPECT_EQ(quad(a), (ints{140, 110, 140, 90, 100, 90, 100, 110}));
}

TEST_F(ActorRender, TextureScaleAndNegativeScale) {
  CActor& a = pictured(0, 0, 10, 10);
  getActorLibrary().types["t"].tex_scale = 2;
  EXPECT_EQ(quad(a), (ints{-20, -20, 20, -20, 20, 0, -20, 0}));
  a.scale_y = -1;  // mirrors the quad upside down
  EXPECT_EQ(quad(a), (ints{-20, 20, 20, 20, 20, 0, -20, 0}));
  a.scale_x = 0;  // collapses it
  EXPECT_EQ(quad(a), (ints{0, 20, 0, 20, 0, 0, 0, 0}));
}

TEST_F(ActorRender, CornersAreTruncatedTowardZero) {
  CActor& a = pictured(10.9, -0.5, 0, 0);
  EXPECT_EQ(quad(a), (ints{10, 0, 10, 0, 10, 0, 10, 0}));
  a.x = -10.9;
  a.y = 1e300;  // beyond the int range: pinned, not undefined
  EXPECT_EQ(quad(a), (ints{-10, INT32_MAX, -10, INT32_MAX, -10, INT32_MAX, -10, INT32_MAX}));
}

TEST_F(ActorRender, RenderLimitDrawsTheTopLeftPartUntransformed) {
  getCamera().setScreenSize(800, 600);
  getCamera().rebuildView();
  CActor& a = pictured(12.7, -3.9, 10, 10, 0);
  a.turned = true;
  a.rotation = 45;
  a.render_limit_w = 16;
  const auto oneSet = drawn(a);
  ASSERT_EQ(oneSet.size(), 2u);
  EXPECT_EQ(oneSet[1].op, Op::DrawQuad);  // only one of the two set: the normal draw

  a.render_limit_h = 8;
  const auto limited = drawn(a);
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_EQ(limited[1].op, Op::DrawRect);
  EXPECT_EQ(ints(limited[1].args, limited[1].args + 9), (ints{12, -3, 0, 0, 16, 8, 5, 1, 0}));
}

TEST_F(ActorRender, BlendModeIsSetBeforeEachDrawButNotForAnActorWithoutPicture) {
  CActor& a = pictured(0, 0, 1, 1);
  a.blend_mode = 2;
  a.blend_factor = 300;  // handed over as it is
  const auto records = drawn(a);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].op, Op::Blend);
  EXPECT_EQ(records[0].args[0], 2);
  EXPECT_EQ(records[0].args[1], 300);
  a.graph = -1;
  EXPECT_TRUE(drawn(a).empty());
}

}  // namespace
