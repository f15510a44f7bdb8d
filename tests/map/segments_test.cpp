// Collision grids turned into walls and floors (a table of grids with the
// segments each must give, sorted), runs that reach the map's bottom or right
// border, cells beyond the grid's data, and slope lines' angle and slope.
#include "map/segments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>

namespace {

using wall = std::tuple<double, double, double>;    // x, yEnd, yStart
using floor3 = std::tuple<double, double, double>;  // xStart, xEnd, y

struct gridCase {
  const char* what;
  int width, height, tilewidth, tileheight;
  std::vector<int32_t> cells;
  std::vector<wall> walls;     // ascending by x
  std::vector<floor3> floors;  // ascending by y
};

std::vector<wall> wallsOf(const gridCase& g) {
  std::vector<wallSegment> out;
  buildWalls({g.cells, g.width, g.height, g.tilewidth, g.tileheight}, out);
  std::vector<wall> t;
  for (auto& w : out) t.emplace_back(w.x, w.yEnd, w.yStart);
  return t;
}

std::vector<floor3> floorsOf(const gridCase& g) {
  std::vector<floorSegment> out;
  buildFloors({g.cells, g.width, g.height, g.tilewidth, g.tileheight}, out);
  std::vector<floor3> t;
  for (auto& f : out) t.emplace_back(f.xStart, f.xEnd, f.y);
  return t;
}

// Segments with equal keys may come in either order: compare them sorted
// fully, after checking that the keys ascend.
template <class T>
std::vector<T> keyOrderedThenSorted(std::vector<T> v, int keyIndex) {
  for (size_t i = 1; i < v.size(); ++i) {
    double a = keyIndex == 0 ? std::get<0>(v[i - 1]) : std::get<2>(v[i - 1]);
    double b = keyIndex == 0 ? std::get<0>(v[i]) : std::get<2>(v[i]);
    EXPECT_LE(a, b) << "keys not ascending";
  }
  std::sort(v.begin(), v.end());
  return v;
}

TEST(CollisionSegments, GridsGiveMergedSortedWallsAndFloors) {
  // One grid a case, kept on its own lines.
  // clang-format off
  const gridCase cases[] = {
      {"one solid cell in the middle", 3, 3, 16, 16, {0, 0, 0, 0, 1, 0, 0, 0, 0},
       {{16, 32, 16}, {32, 32, 16}}, {{16, 32, 16}, {16, 32, 32}}},
      {"two cells side by side merge", 4, 3, 16, 16, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0},
       {{16, 32, 16}, {48, 32, 16}}, {{16, 48, 16}, {16, 48, 32}}},
      {"an L of three cells", 4, 4, 16, 16, {0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0},
       {{16, 48, 16}, {32, 48, 32}, {48, 32, 16}}, {{16, 48, 16}, {32, 48, 32}, {16, 32, 48}}},
      {"a cell in the last column: its right face is a wall", 3, 3, 16, 16, {0, 0, 0, 0, 0, 1, 0, 0, 0},
       {{32, 32, 16}, {48, 32, 16}}, {{32, 48, 16}, {32, 48, 32}}},
      {"a cell in the last row: its bottom face is a floor", 3, 3, 16, 16, {0, 0, 0, 0, 0, 0, 0, 1, 0},
       {{16, 48, 32}, {32, 48, 32}}, {{16, 32, 32}, {16, 32, 48}}},
      {"any non-zero id is solid", 3, 1, 16, 16, {0, -7, 0}, {{16, 16, 0}, {32, 16, 0}},
       {{16, 32, 0}, {16, 32, 16}}},
      {"tileheight 0: no walls", 3, 3, 16, 0, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {}, {{16, 32, 0}, {16, 32, 0}}},
      {"tilewidth 0: no floors", 3, 3, 0, 16, {0, 0, 0, 0, 1, 0, 0, 0, 0}, {{0, 32, 16}, {0, 32, 16}}, {}},
      {"no solid cell", 2, 2, 16, 16, {0, 0, 0, 0}, {}, {}},
      {"width 0", 0, 3, 16, 16, {1, 1, 1}, {}, {}},
      {"height 0", 3, 0, 16, 16, {1, 1, 1}, {}, {}},
      // Runs still open when their column or row ends become segments too,
      // so a solid border stops actors.
      {"a solid column down the right border", 2, 2, 16, 16, {0, 1, 0, 1},
       {{16, 32, 0}, {32, 32, 0}}, {{16, 32, 0}, {16, 32, 32}}},
      {"a full 2 x 2 block", 2, 2, 16, 16, {1, 1, 1, 1}, {{0, 32, 0}, {32, 32, 0}}, {{0, 32, 0}, {0, 32, 32}}},
      // Cells inside the map beyond the grid's data are empty.
      {"a short grid", 3, 3, 16, 16, {0, 0, 0, 0, 1}, {{16, 32, 16}, {32, 32, 16}}, {{16, 32, 16}, {16, 32, 32}}},
      {"no grid at all", 3, 3, 16, 16, {}, {}, {}},
      // Data past width x height lies outside the map.
      {"data beyond the map", 2, 1, 16, 16, {0, 1, 1, 1}, {{16, 16, 0}, {32, 16, 0}}, {{16, 32, 0}, {16, 32, 16}}},
  };
  // clang-format on
  for (const gridCase& g : cases) {
    SCOPED_TRACE(g.what);
    std::vector<wall> expectedWalls = g.walls;
    std::vector<floor3> expectedFloors = g.floors;
    std::sort(expectedWalls.begin(), expectedWalls.end());
    std::sort(expectedFloors.begin(), expectedFloors.end());
    EXPECT_EQ(keyOrderedThenSorted(wallsOf(g), 0), expectedWalls);
    EXPECT_EQ(keyOrderedThenSorted(floorsOf(g), 2), expectedFloors);
  }
}

// A file may claim a huge map with a tiny grid: the work follows the data.
TEST(CollisionSegments, AHugeClaimedSizeCostsOnlyItsData) {
  const gridCase g{"", 2147483647, 2147483647, 16, 16, {0, 1}, {}, {}};
  EXPECT_EQ(wallsOf(g), (std::vector<wall>{{16, 16, 0}, {32, 16, 0}}));
  EXPECT_EQ(floorsOf(g), (std::vector<floor3>{{16, 32, 0}, {16, 32, 16}}));
}

TEST(SlopeLine, AngleAndSlopeFollowTheEndPoints) {
  slopeLine down(0, 10, 20, 0);
  EXPECT_EQ(down.x1, 0);
  EXPECT_EQ(down.y1, 10);
  EXPECT_EQ(down.x2, 20);
  EXPECT_EQ(down.y2, 0);
  EXPECT_EQ(down.angle, std::atan2(-10.0, 20.0));
  EXPECT_NEAR(down.slope, -0.5, 1e-15);

  slopeLine vertical(5, 0, 5, 10);
  EXPECT_GT(vertical.slope, 1.6e16);
  EXPECT_TRUE(std::isfinite(vertical.slope));

  slopeLine point(3, 3, 3, 3);
  EXPECT_EQ(point.angle, 0);
  EXPECT_EQ(point.slope, 0);
}

}  // namespace
