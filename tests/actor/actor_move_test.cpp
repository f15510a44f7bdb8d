// Actor movement: gravity and its bounds, the vector move, the pending
// displacement, free movement, and the wall and floor sweeps against a
// current map (a small fake here: one vertical wall and one horizontal
// floor), with their reactions and contact flags.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "actor_fixture.h"
#include "engine/geometry.h"

using namespace actortest;

namespace {

// A wall at x = wallX and a floor at y = floorY, both endless. A sweep
// finds a record strictly inside its span; every query is recorded.
struct fakeMap : ICollisionMap {
  double wallX = 1e9;
  double floorY = 1e9;
  double ceilingY = -1e9;
  mutable std::vector<std::vector<double>> wallQueries, floorQueries;

  boost::optional<double> hitWall(bool less, double left, double bottom, double right, double top) const override {
    wallQueries.push_back({double(less), left, bottom, right, top});
    if (left < wallX && wallX < right) return wallX;
    return boost::none;
  }
  boost::optional<double> hitFloor(bool less, double left, double bottom, double right, double top,
                                   double probeX) const override {
    floorQueries.push_back({double(less), left, bottom, right, top, probeX});
    if (!less && top < floorY && floorY < bottom) return floorY;
    if (less && top < ceilingY && ceilingY < bottom) return ceilingY;
    return boost::none;
  }
};

fakeMap* theMap = nullptr;
const ICollisionMap* currentFake() { return theMap; }

class ActorMove : public actorTest {
 protected:
  void SetUp() override {
    actorTest::SetUp();
    typeBuilder()
        .motion("m", {img("p", 1000)})
        .script(
            "log: []; fun land(a) { log.push_back(\"land \" ~ a.isHitMap(0).to_s); }"
            "fun wall(a) { log.push_back(\"wall\"); } fun ceiling(a) { log.push_back(\"ceiling\"); }")
        .install("t");
    theMap = &map;
    extension().currentMap = &currentFake;
  }
  CActor& body() {
    CActor& a = add("t", "m");
    updateCapturing();  // the image command has run: from now on only movement
    a.hit_boxes[0] = {true, -5, -10, 5, 0, 0};
    return a;
  }
  std::string reactionLog() { return xtal::toText(xtal::member(getActorLibrary().types["t"].xtal_code, "log")); }
  fakeMap map;
};

TEST_F(ActorMove, FreeMovementAddsEveryPartAndClearsTheFlags) {
  extension().currentMap = nullptr;
  CActor& a = add("t", "m");
  a.hit_map = {true, true, true};
  a.move_x = 1;
  a.grav_y = 0.5;
  a.pending_x = 10;
  a.vector_speed = 2;
  a.vector_angle = 3.141592653589793 / 2;  // straight down
  a.move();
  const sinCosResult sc = fastSinCos(a.vector_angle);
  EXPECT_DOUBLE_EQ(a.x, 11 + 2 * sc.cosine);
  EXPECT_DOUBLE_EQ(a.y, 0.5 + 2);
  EXPECT_EQ(a.pending_x, 0);
  EXPECT_EQ(a.hit_map, (std::array<bool, 3>{false, false, false}));
  a.move();                            // the pending displacement was spent once
  EXPECT_DOUBLE_EQ(a.y, 2.5 + 1 + 2);  // the velocity grew by 0.5
}

TEST_F(ActorMove, VelocityBounds) {
  extension().currentMap = nullptr;
  struct boundCase {
    double grav, limit, afterTenFrames;
  } cases[] = {{3, 10, 10}, {-1, -2, -2}, {1, -2, 10}, {-1, 0, 0}};
  for (const boundCase& c : cases) {
    CActor& a = add("t", "m");
    a.grav_y = c.grav;
    a.grav_y_limit_on = true;
    a.grav_y_limit = c.limit;
    for (int i = 0; i < 10; ++i) a.move();
    EXPECT_EQ(a.vel_y, c.afterTenFrames) << c.grav << " " << c.limit;
  }
}

TEST_F(ActorMove, BoxZeroOffPassesThroughEverything) {
  CActor& a = body();
  a.hit_boxes[0].active = false;
  map.wallX = 3;
  a.move_x = 10;
  a.hit_map = {true, true, true};
  a.move();
  EXPECT_EQ(a.x, 10);
  EXPECT_EQ(a.hit_map, (std::array<bool, 3>{false, false, false}));
  EXPECT_TRUE(map.wallQueries.empty());
}

TEST_F(ActorMove, WallSweepArgumentsAndContactInBothDirections) {
  CActor& a = body();
  a.setReact("wall", 1);
  map.wallX = 20;
  a.move_x = 30;
  a.vel_x = 0;
  a.move();
  ASSERT_EQ(map.wallQueries.size(), 1u);
  EXPECT_EQ(map.wallQueries[0], (std::vector<double>{0, -5, 0, 35, -10}));
  EXPECT_EQ(a.x, 15);  // the right edge on the wall
  EXPECT_TRUE(a.hit_map[1]);

  // Pushing on: the constant move meets the wall (and its reaction) every frame.
  a.move();
  EXPECT_EQ(a.x, 15);
  EXPECT_EQ(reactionLog(), "[wall, wall]");

  a.x = 40;
  a.move_x = -30;
  a.grav_x = 0;
  a.vel_x = 7;  // stopped by the contact
  map.wallQueries.clear();
  a.move();
  EXPECT_EQ(map.wallQueries[0], (std::vector<double>{1, 40 - 23 - 5, 0, 45, -10}));
  EXPECT_EQ(a.x, 25);  // the left edge on the wall
  EXPECT_EQ(a.vel_x, 0);
}

TEST_F(ActorMove, WallFoundWithoutHorizontalMotionStaysPutWithoutReaction) {
  struct alwaysWall : fakeMap {
    boost::optional<double> hitWall(bool, double, double, double, double) const override { return 100.0; }
  } wallEverywhere;
  theMap = &wallEverywhere;
  CActor& a = body();
  a.setReact("wall", 1);
  a.x = 3;
  a.move();
  EXPECT_EQ(a.x, 3);
  EXPECT_TRUE(a.hit_map[1]);
  EXPECT_EQ(reactionLog(), "[]");
}

TEST_F(ActorMove, LandingEveryFrameWithGravityAndStandingStillFindsNothing) {
  CActor& a = body();
  a.setReact("land", 0);
  map.floorY = 50;
  a.y = 50;  // the box's bottom exactly on the floor
  a.move();
  EXPECT_FALSE(a.hit_map[0]);  // the floor must lie strictly inside the span
  a.grav_y = 1;
  a.move();
  a.move();
  EXPECT_EQ(a.y, 50);
  EXPECT_EQ(a.vel_y, 0);
  EXPECT_TRUE(a.hit_map[0]);
  // The reaction sees the flag as it was before this contact.
  EXPECT_EQ(reactionLog(), "[land false, land true]");
  ASSERT_FALSE(map.floorQueries.empty());
  EXPECT_EQ(map.floorQueries.back(), (std::vector<double>{0, -5, 51, 5, 40, 0}));
}

TEST_F(ActorMove, CeilingSetsItsFlagAndLeavesTheGroundFlag) {
  CActor& a = body();
  a.setReact("ceiling", 2);
  map.ceilingY = -30;
  a.y = -15;
  a.hit_map[0] = true;
  a.move_y = -10;
  a.move();
  EXPECT_EQ(map.floorQueries.back(), (std::vector<double>{1, -5, -15, 5, -35, 0}));
  EXPECT_EQ(a.y, -20);  // the box's top on the ceiling
  EXPECT_TRUE(a.hit_map[2]);
  EXPECT_TRUE(a.hit_map[0]);
  EXPECT_EQ(reactionLog(), "[ceiling]");
}

TEST_F(ActorMove, DiagonalMoveIntoACornerResolvesTheWallFirst) {
  CActor& a = body();
  map.wallX = 20;
  map.floorY = 30;
  a.move_x = 30;
  a.move_y = 40;
  a.move();
  EXPECT_EQ(a.x, 15);
  EXPECT_EQ(a.y, 30);
  // The floor sweep starts from the corrected x.
  EXPECT_EQ(map.floorQueries.back(), (std::vector<double>{0, 10, 40, 20, -10, 15}));
}

TEST_F(ActorMove, PendingDisplacementIsSpentEvenWhenAWallStopsIt) {
  CActor& a = body();
  map.wallX = 20;
  a.setPos(100, 0, true);
  a.move();
  EXPECT_EQ(a.x, 15);
  EXPECT_EQ(a.pending_x, 0);
  a.move();
  EXPECT_EQ(a.x, 15);
}

TEST_F(ActorMove, VectorMoveIsNotStoppedByContact) {
  CActor& a = body();
  map.wallX = 20;
  a.vector_speed = 30;
  a.vector_angle = 0;
  a.move();
  EXPECT_EQ(a.x, 15);
  EXPECT_EQ(a.vector_speed, 30);
}

}  // namespace
