// The geometry helpers: the sine table and fastSinCos, box overlap, and the
// segment-box test.
#include "engine/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A turn is split into 256 records, 0.00390625 being 1 / 256, so record 64 is a quarter turn. A
// slope is the step to the next record divided by 65536, the number of phase units between two
// records. Record 255 takes record 0 as its neighbour, which closes the circle.
TEST(SineTable, RecordsHoldSamplesAndSlopesThatWrapToRecordZero) {
  const sineRecord* t = sineTable();
  EXPECT_EQ(t[0].value, 0.0);
  EXPECT_EQ(t[64].value, 1.0);
  EXPECT_EQ(t[128].value, std::sin(128 * 0.00390625 * 6.283185307179586));
  EXPECT_EQ(t[10].slope, (t[11].value - t[10].value) * 1.52587890625e-05);
  EXPECT_EQ(t[255].slope, (t[0].value - t[255].value) * 1.52587890625e-05);
  EXPECT_EQ(sineTable(), t);  // built once
}

TEST(FastSinCos, ExactAtTableSamples) {
  const sinCosResult zero = fastSinCos(0);
  EXPECT_EQ(zero.sine, 0.0);
  EXPECT_EQ(zero.cosine, 1.0);

  // The cosine is the sine read 64 records further on: a quarter turn takes its sine from record
  // 64 and its cosine from record 128. That record holds the tiny rounding residue of sin(pi), not
  // zero.
  const sinCosResult quarter = fastSinCos(kPi / 2);
  EXPECT_EQ(quarter.sine, 1.0);
  EXPECT_EQ(quarter.cosine, sineTable()[128].value);  // sin(pi) as a double, ~1.2e-16
  EXPECT_GT(quarter.cosine, 0.0);
  EXPECT_LT(quarter.cosine, 1e-15);

  // -0.25 turns: the negative fraction wraps to phase 0xC00000, record 192.
  const sinCosResult negQuarter = fastSinCos(-kPi / 2);
  EXPECT_EQ(negQuarter.sine, -1.0);
  // 192 + 64 = 256, which must wrap to record 0 instead of reading past the table.
  EXPECT_EQ(negQuarter.cosine, sineTable()[0].value);
}

TEST(FastSinCos, WholeTurnsDropOutAndInterpolationStaysClose) {
  const sinCosResult a = fastSinCos(2 * kPi * 5 + 0.1);
  const sinCosResult b = fastSinCos(0.1);
  EXPECT_NEAR(a.sine, b.sine, 1e-9);
  EXPECT_NEAR(a.cosine, b.cosine, 1e-9);
  // Covers a little over three turns on both sides of zero. Straight lines between records 2 * pi
  // / 256 apart miss the sine by at most about 7.5e-5, so 1e-3 leaves ample room.
  for (double angle = -20.0; angle < 20.0; angle += 0.37) {
    const sinCosResult r = fastSinCos(angle);
    EXPECT_NEAR(r.sine, std::sin(angle), 1e-3) << angle;
    EXPECT_NEAR(r.cosine, std::cos(angle), 1e-3) << angle;
  }
}

TEST(FastSinCos, HugeAndNonFiniteAnglesStayDefined) {
  const double turns = 3.0e10;  // beyond a 32-bit turn count
  // At this size neighbouring doubles lie about 3e-5 apart, so the test asks for a finite sine
  // within range and not for an exact value.
  const sinCosResult huge = fastSinCos(turns * 6.283185307179586 + 1.0);
  EXPECT_TRUE(std::isfinite(huge.sine));
  EXPECT_LE(std::fabs(huge.sine), 1.0);
  EXPECT_TRUE(std::isnan(fastSinCos(NAN).sine));
  EXPECT_TRUE(std::isnan(fastSinCos(INFINITY).cosine));
}

TEST(FastSinCos, InterpolatesLinearlyWithinASample) {
  // Half-way between records 1 and 2: phase 0x018000.
  const double angle = (1.5 / 256.0) * 6.283185307179586;
  const sineRecord* t = sineTable();
  // Phase 0x018000 is record 1 plus 0x8000 units. Half of 65536 units times the slope adds half
  // the step to record 2, hence the mean of the two values.
  EXPECT_DOUBLE_EQ(fastSinCos(angle).sine, (t[1].value + t[2].value) / 2);
}

// Boxes are given as left, bottom, right, top with y growing downwards, so bottom is the larger
// number. x and y are the expected centre of the intersection and are compared on a hit only.
struct overlapCase {
  double box1[4];
  double box2[4];
  bool hit;
  double x;
  double y;
};

TEST(RectOverlap, StrictOverlapAndCentreOfIntersection) {
  // For the boxes from 0 to 10 and from 5 to 15, the shared part runs from 5 to 10 on both axes,
  // so its centre is 7.5, 7.5. The NAN row must miss: ordered comparisons with NaN are false.
  const overlapCase cases[] = {
      {{0, 10, 10, 0}, {10, 10, 20, 0}, false, 0, 0},   // shared vertical edge
      {{0, 10, 10, 0}, {0, 20, 10, 10}, false, 0, 0},   // shared horizontal edge
      {{0, 10, 10, 0}, {5, 15, 15, 5}, true, 7.5, 7.5},
      {{5, 15, 15, 5}, {0, 10, 10, 0}, true, 7.5, 7.5},  // symmetric
      {{0, 10, 10, 0}, {2, 8, 4, 6}, true, 3, 7},        // contained
      {{0, 10, 10, 0}, {20, 30, 30, 20}, false, 0, 0},
      // A zero-width box still overlaps a box around it (the comparisons are
      // strict against the other box's edges), but not another zero-width
      // box on the same line.
      {{3, 10, 3, 0}, {0, 10, 10, 0}, true, 3, 5},
      {{3, 10, 3, 0}, {3, 10, 3, 0}, false, 0, 0},
      {{NAN, 10, 10, 0}, {0, 10, 10, 0}, false, 0, 0},
  };
  for (const overlapCase& c : cases) {
    const rectOverlapResult r = rectOverlap(c.box1[0], c.box1[1], c.box1[2], c.box1[3],
                                            c.box2[0], c.box2[1], c.box2[2], c.box2[3]);
    EXPECT_EQ(r.hit, c.hit) << c.box2[0] << "," << c.box2[1];
    if (c.hit) {
      EXPECT_DOUBLE_EQ(r.x, c.x);
      EXPECT_DOUBLE_EQ(r.y, c.y);
    }
  }
}

struct segmentCase {
  const char* what;
  double x1, y1, x2, y2;
  bool hits;
};

// End points count as inside on the left and top edges but not on the right and bottom ones. A
// segment with both ends outside can still hit by crossing: "clips the corner" follows x + y = 3
// and passes through (0, 3) and (3, 0), while "past the corner" is already at y = -0.5 when it
// reaches x = 0.
TEST(SegmentHitsBox, EndPointsAndDiagonals) {
  // Box left 0, bottom 10, right 10, top 0.
  const segmentCase cases[] = {
      {"wholly inside", 2, 2, 8, 8, true},
      {"one end inside", -5, -5, 5, 5, true},
      {"across, no end inside", -5, 5, 15, 5, true},
      {"across vertically", 5, -5, 5, 15, true},
      {"below the box", -5, 20, 15, 20, false},
      {"stops short", -5, 5, -1, 5, false},
      {"past the corner", -5, 5, 5, -6, false},
      {"clips the corner", -2, 5, 5, -2, true},
      {"end on right edge only", 10, 5, 12, 5, false},
      {"end on bottom edge only", 5, 10, 5, 12, false},
      {"end on left edge", 0, 5, -3, 5, true},
      {"end on top edge", 5, 0, 5, -3, true},
      {"reversed across", 15, 5, -5, 5, true},
  };
  for (const segmentCase& c : cases)
    EXPECT_EQ(segmentHitsBox(c.x1, c.y1, c.x2, c.y2, 0, 10, 10, 0), c.hits) << c.what;
}

// With left and right both 5, no x satisfies 5 <= x < 5, so even a point lying on the box's line
// is outside.
TEST(SegmentHitsBox, DegenerateBoxContainsNoEndPoint) {
  EXPECT_FALSE(segmentHitsBox(5, 5, 5, 5, 5, 10, 5, 0));
}

}  // namespace
