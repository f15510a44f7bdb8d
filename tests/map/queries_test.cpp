// The wall and floor queries: the nearest record from the side the sweep
// starts at, strict comparisons at every edge, floors before slopes, slopes
// in file order and never upwards; and, over random grids and boxes, the same
// answers as a plain scan of the whole sorted list from the end the flag
// selects.
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <random>

#include "engine/geometry.h"
#include "map/map.h"
#include "map_fixture.h"

using maptest::gridMap;
using maptest::polylineGroup;

namespace {

class Queries : public ::testing::Test {
 protected:
  const CMap& load(const std::string& json) {
    folder.writeMap("q", json);
    map = std::make_unique<CMap>("q");
    return *map;
  }
  maptest::mapFolder folder;
  std::unique_ptr<CMap> map;
};

// Left, bottom, right, top as the queries take them.
struct box {
  double left, bottom, right, top;
};

boost::optional<double> wall(const CMap& m, bool towardsLess, box b) {
  return m.hitWall(towardsLess, b.left, b.bottom, b.right, b.top);
}
boost::optional<double> floorAt(const CMap& m, bool towardsLess, box b, double probe = 0) {
  return m.hitFloor(towardsLess, b.left, b.bottom, b.right, b.top, probe);
}

TEST_F(Queries, WallsAreFoundFromTheSideTheSweepStartsAtWithStrictEdges) {
  // One cell at column 1 of a 3 x 3 grid of 10-pixel cells, another at
  // column 1 of the last row: walls at 10 and 20, two at each x.
  const CMap& m = load(gridMap(3, 3, 10, {0, 1, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(wall(m, false, {0, 8, 30, 2}), 10.0);
  EXPECT_EQ(wall(m, true, {0, 8, 30, 2}), 20.0);
  EXPECT_FALSE(wall(m, false, {10, 8, 20, 2}));     // walls exactly on left and right
  EXPECT_FALSE(wall(m, false, {0, 20, 30, 10}));    // the first span's yEnd is the top, the second's yStart the bottom
  EXPECT_EQ(wall(m, false, {0, 30, 15, 0}), 10.0);  // both walls at 10 are in range
}

TEST_F(Queries, FloorsAreFoundFromTheSideTheSweepStartsAtWithStrictEdges) {
  // One cell at (1, 1) of 10-pixel cells: floors at 10 (top) and 20 (bottom) over x 10 to 20.
  const CMap& m = load(gridMap(3, 3, 10, {0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(floorAt(m, false, {12, 25, 18, 5}), 10.0);
  EXPECT_EQ(floorAt(m, true, {12, 25, 18, 5}), 20.0);
  // A box whose bottom lies exactly on the floor, not moving, meets nothing.
  EXPECT_FALSE(floorAt(m, false, {12, 10, 18, 0}));
  EXPECT_FALSE(floorAt(m, false, {12, 20, 18, 10}));  // floors exactly on top and bottom
  EXPECT_FALSE(floorAt(m, false, {20, 25, 30, 5}));   // xEnd is the box's left
  EXPECT_FALSE(floorAt(m, false, {0, 25, 10, 5}));    // xStart is its right
}

TEST_F(Queries, SlopesAnswerTheLineHeightAtTheProbeOnlyDownwardsAndAfterFloors) {
  const CMap& slope = load(gridMap(0, 0, 10, {}, polylineGroup(0, 100, {0, 0, 100, -50})));
  const box b{30, 90, 50, 60};
  EXPECT_NEAR(*floorAt(slope, false, b, 40), 80.0, 1e-12);
  EXPECT_NEAR(*floorAt(slope, false, b, 150), 25.0, 1e-12);  // the line extended
  EXPECT_FALSE(floorAt(slope, true, b, 40));                 // upwards: slopes never stop

  // A floor anywhere in the box beats a nearer slope: the cell (9, 8) has
  // its top at 80, while the slope lies at 60 at the probe.
  std::vector<int> cells(100, 0);
  cells[89] = 1;
  const CMap& both = load(gridMap(10, 10, 10, cells, polylineGroup(0, 100, {0, 0, 100, -50})));
  EXPECT_EQ(floorAt(both, false, {30, 95, 95, 50}, 80), 80.0);

  // Among slopes the first in file order wins, not the nearest.
  const CMap& two =
      load(gridMap(0, 0, 10, {}, polylineGroup(0, 0, {0, 90, 100, 90}) + "," + polylineGroup(0, 0, {0, 61, 100, 61})));
  EXPECT_EQ(floorAt(two, false, {30, 95, 50, 60}, 40), 90.0);
}

// The reference: the whole list scanned from the end the flag selects.
boost::optional<double> plainWall(const CMap& m, bool less, box b) {
  const auto& w = m.walls();
  for (size_t k = 0; k < w.size(); ++k) {
    const wallSegment& s = less ? w[w.size() - 1 - k] : w[k];
    if (b.left < s.x && s.x < b.right && b.top < s.yEnd && b.bottom > s.yStart) return s.x;
  }
  return boost::none;
}
boost::optional<double> plainFloor(const CMap& m, bool less, box b, double probe) {
  const auto& f = m.floors();
  for (size_t k = 0; k < f.size(); ++k) {
    const floorSegment& s = less ? f[f.size() - 1 - k] : f[k];
    if (b.right > s.xStart && b.left < s.xEnd && b.top < s.y && s.y < b.bottom) return s.y;
  }
  if (less) return boost::none;
  for (const slopeLine& s : m.slopes())
    if (segmentHitsBox(s.x1, s.y1, s.x2, s.y2, b.left, b.bottom, b.right, b.top))
      return (probe - s.x1) * s.slope + s.y1;
  return boost::none;
}

TEST_F(Queries, AnswersEqualAPlainScanOfTheWholeList) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> cells(24 * 16);
    for (int& c : cells) c = random() % 3 == 0;
    const CMap& m = load(gridMap(24, 16, 8, cells, polylineGroup(0, 60, {0, 0, 90, 40, 190, -30})));
    std::uniform_real_distribution<double> coordinate(-10, 200);
    std::uniform_int_distribution<int> onGrid(-1, 25);
    for (int q = 0; q < 400; ++q) {
      // Half the boxes have their edges on cell lines, where strictness matters.
      double x1 = q % 2 ? onGrid(random) * 8.0 : coordinate(random),
             x2 = q % 2 ? onGrid(random) * 8.0 : coordinate(random);
      double y1 = q % 2 ? onGrid(random) * 8.0 : coordinate(random),
             y2 = q % 2 ? onGrid(random) * 8.0 : coordinate(random);
      const box b{std::min(x1, x2), std::max(y1, y2), std::max(x1, x2), std::min(y1, y2)};
      for (bool less : {false, true}) {
        EXPECT_EQ(wall(m, less, b), plainWall(m, less, b));
        EXPECT_EQ(floorAt(m, less, b, x1), plainFloor(m, less, b, x1));
      }
    }
  }
}

}  // namespace
