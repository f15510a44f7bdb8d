// Actors moving against a loaded map: standing exactly on a floor, landing
// every frame under gravity, a diagonal move into a corner (the wall first,
// then the floor from the corrected x), a constant move pushing into a wall,
// and walking up and down a slope.
#include <gtest/gtest.h>

#include "map/map_manager.h"
#include "map/plug_in.h"
#include "map_fixture.h"
#include "tests/actor/actor_fixture.h"

namespace {

using namespace actortest;

// 10 x 6 cells of 16 pixels: the bottom row solid (its top at y 80) and a
// wall in column 8 over rows 0 to 4 (its left face at x 128).
std::vector<int> roomCells() {
  std::vector<int> cells(60, 0);
  for (int c = 0; c < 10; ++c) cells[size_t(c + 50)] = 1;
  for (int r = 0; r < 5; ++r) cells[size_t(8 + 10 * r)] = 1;
  return cells;
}

class Movement : public actorTest {
 protected:
  void SetUp() override {
    actorTest::SetUp();
    plugInMaps(extension());
    typeBuilder()
        .motion("m", {img("p", 1000)})
        .script("log: []; fun land(a) { log.push_back(\"land\"); } fun wall(a) { log.push_back(\"wall\"); }")
        .install("t");
  }
  void TearDown() override {
    getMapManager().reset();
    actorTest::TearDown();
  }
  void setMap(const std::string& json) {
    folder.writeMap("room", json);
    getMapManager().set("room");
  }
  // An actor whose box 0 spans x - halfWidth to x + halfWidth and y - 10 to y.
  CActor& body(double x, double y, int halfWidth = 5) {
    CActor& a = add("t", "m");
    updateCapturing();  // the image command has run: from now on only movement
    a.hit_boxes[0] = {true, -halfWidth, -10, halfWidth, 0, 0};
    a.x = x;
    a.y = y;
    a.setReact("land", 0);
    a.setReact("wall", 1);
    return a;
  }
  std::string reactionLog() { return xtal::toText(xtal::member(getActorLibrary().types["t"].xtal_code, "log")); }

  maptest::mapFolder folder;
};

TEST_F(Movement, StandingExactlyOnAFloorFindsNothingButGravityLandsEveryFrame) {
  setMap(maptest::gridMap(10, 6, 16, roomCells()));
  CActor& a = body(40, 80);
  a.hit_map[0] = true;
  a.move();
  EXPECT_EQ(a.y, 80);
  EXPECT_FALSE(a.hit_map[0]);  // the floor lies on the sweep's edge
  a.grav_y = 0.5;
  for (int frame = 0; frame < 3; ++frame) {
    a.move();
    EXPECT_EQ(a.y, 80);
    EXPECT_TRUE(a.hit_map[0]);
    EXPECT_EQ(a.vel_y, 0);
  }
  EXPECT_EQ(reactionLog(), "[land, land, land]");
}

TEST_F(Movement, ADiagonalMoveIntoACornerStopsAtTheWallThenLandsFromTheCorrectedX) {
  setMap(maptest::gridMap(10, 6, 16, roomCells()));
  // Box 118 to 122: moving 20 right and 20 down would end at x 140, beyond
  // the wall and past the floor's end at 128, and so fall into the wall's
  // column; stopped at the wall first, it lands on the floor.
  CActor& a = body(120, 70, 2);
  a.move_x = 20;
  a.move_y = 20;
  a.move();
  EXPECT_EQ(a.x, 126);
  EXPECT_EQ(a.y, 80);
  EXPECT_EQ(a.hit_map, (std::array<bool, 3>{true, true, false}));
  EXPECT_EQ(reactionLog(), "[wall, land]");
}

TEST_F(Movement, AConstantMovePushesIntoTheWallEveryFrame) {
  setMap(maptest::gridMap(10, 6, 16, roomCells()));
  CActor& a = body(117, 80);
  a.move_x = 3;
  a.vel_x = 1;
  std::vector<double> xs;
  for (int frame = 0; frame < 5; ++frame) {
    a.move();
    xs.push_back(a.x);
  }
  // 4 pixels to 121 (box edge 126), then the sweep to 130 meets the wall at
  // 128: the box's right edge stays on it, every frame.
  EXPECT_EQ(xs, (std::vector<double>{121, 123, 123, 123, 123}));
  EXPECT_TRUE(a.hit_map[1]);
  EXPECT_EQ(a.vel_x, 0);
  EXPECT_EQ(a.move_x, 3);  // the contact leaves the constant move
  EXPECT_EQ(reactionLog(), "[wall, wall, wall, wall]");
}

TEST_F(Movement, WalkingUpAndDownASlopeFollowsItsLine) {
  // A hill: up from (0, 80) to (64, 48), down to (128, 80).
  setMap(maptest::gridMap(0, 0, 16, {}, maptest::polylineGroup(0, 80, {0, 0, 64, -32, 128, 0})));
  CActor& a = body(6, 70);
  a.grav_y = 1;
  a.move_x = 2;
  auto line = [](double x) { return x <= 64 ? 80 - x / 2 : (x - 64) / 2 + 48; };
  int onLine = 0;
  double lowestUp = 1e9;
  while (a.x < 120) {
    a.move();
    if (a.hit_map[0]) {
      // Near the top the first line, extended, is met before the second.
      if (a.x < 58 || a.x > 70) {
        EXPECT_NEAR(a.y, line(a.x), 1e-9) << a.x;
        ++onLine;
      }
      if (a.x < 58) lowestUp = std::min(lowestUp, a.y);
    }
    ASSERT_LT(a.y, 81) << "fell through the slope at x " << a.x;
  }
  EXPECT_GT(onLine, 40);
  EXPECT_LE(lowestUp, 52);  // it walked up most of the way
  EXPECT_NEAR(a.y, line(a.x), 1e-9);
}

}  // namespace
