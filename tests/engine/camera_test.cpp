// The camera: the view matrix, the parallax forms, and the script class's
// float conversions.
#include "engine/camera.h"

#include <gtest/gtest.h>

#include <boost/numeric/ublas/operation.hpp>

#include "tests/support/script_class.h"

namespace ublas = boost::numeric::ublas;

namespace {

struct point {
  double x;
  double y;
};

// Multiplies the matrix by the column vector (x, y, 1), so the offsets belong in the third column.
// The third component must come back as exactly 1: the bottom row has to stay {0, 0, 1}, and no
// perspective division is done here.
point apply(const CCamera::matrix3& m, double x, double y) {
  CCamera::vector3 v(3);
  v(0) = x;
  v(1) = y;
  v(2) = 1;
  CCamera::vector3 r = ublas::prod(m, v);
  EXPECT_EQ(r(2), 1.0);
  return {r(0), r(1)};
}

// Checks the size first because a view that was never rebuilt is 0 x 0 and must not be indexed. A
// failed ASSERT leaves this helper but not the calling test.
void expectMatrix(const CCamera::matrix3& m, const double (&expected)[3][3]) {
  ASSERT_EQ(m.size1(), 3u);
  ASSERT_EQ(m.size2(), 3u);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(m(r, c), expected[r][c]) << r << "," << c;
}

TEST(Camera, ViewIsEmptyUntilTheFirstRebuildThenIdentityWithDefaults) {
  CCamera camera;
  EXPECT_EQ(camera.view().size1(), 0u);
  camera.rebuildView();
  // Identity follows from position 0, zoom 1 and a screen size of 0, which leave nothing to scale
  // or shift.
  expectMatrix(camera.view(), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
}

TEST(Camera, WorldPointsMapThroughPositionZoomAndHalfScreen) {
  CCamera camera;
  camera.setScreenSize(800, 600);
  camera.setPos(100, 50);
  camera.rebuildView();
  // The camera's own position lands on the middle of the screen, here 800 / 2 and 600 / 2.
  point p = apply(camera.view(), 100, 50);
  EXPECT_DOUBLE_EQ(p.x, 400);
  EXPECT_DOUBLE_EQ(p.y, 300);

  camera.setProportion(2);
  // Not in the view until the next rebuild.
  p = apply(camera.view(), 110, 50);
  // Still zoom 1: 400 + (110 - 100) = 410. After the rebuild the distance doubles: 400 + 2 * 10 =
  // 420.
  EXPECT_DOUBLE_EQ(p.x, 410);
  camera.rebuildView();
  p = apply(camera.view(), 110, 50);
  EXPECT_DOUBLE_EQ(p.x, 420);
  EXPECT_DOUBLE_EQ(p.y, 300);
  expectMatrix(camera.view(), {{2, 0, 400 - 200}, {0, 2, 300 - 100}, {0, 0, 1}});
}

// An odd size loses its half: 801 gives 400. The negative height tells truncation from rounding
// down: -3 / 2 is -1, where a right shift would give -2.
TEST(Camera, HalfScreenSizeTruncatesTowardZero) {
  CCamera camera;
  camera.setScreenSize(801, -3);
  EXPECT_EQ(camera.halfWidth(), 400);
  EXPECT_EQ(camera.halfHeight(), -1);
}

TEST(Camera, ParallaxFormsScaleTheOffsetsAndTheZoom) {
  CCamera camera;
  camera.setScreenSize(800, 600);
  camera.setPos(100, 50);
  camera.setProportion(2);
  camera.rebuildView();
  const double tx = 400 - 2 * 100;
  const double ty = 300 - 2 * 50;

  // The factor blends from identity to the full view. The scale is 1 + (zoom - 1) * factor, so 1 +
  // 1 * 0.5 = 1.5, and the offsets are simply multiplied by the factor. Factor 0 gives identity
  // and factor 1 the view itself.
  expectMatrix(camera.parallax(0.5), {{1.5, 0, 0.5 * tx}, {0, 1.5, 0.5 * ty}, {0, 0, 1}});
  expectMatrix(camera.parallax(0), {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  expectMatrix(camera.parallax(1), {{2, 0, tx}, {0, 2, ty}, {0, 0, 1}});
  expectMatrix(camera.parallaxTranslation(2), {{1, 0, 2 * tx}, {0, 1, 2 * ty}, {0, 0, 1}});

  // The scale form reads the proportion at its call; the translation keeps
  // the offsets of the frame's rebuild.
  camera.setProportion(3);
  // No rebuild follows the new zoom, yet the scale is already 1 + (3 - 1) * 0.5 = 2, while tx and
  // ty still come from zoom 2.
  expectMatrix(camera.parallaxScale(0.5), {{2, 0, 0}, {0, 2, 0}, {0, 0, 1}});
  expectMatrix(camera.parallaxTranslation(1), {{1, 0, tx}, {0, 1, ty}, {0, 0, 1}});
}

TEST(CameraScript, FloatsAreWidenedOnTheWayInAndNarrowedOnTheWayOut) {
  CCamera camera;
  const xtal::Value ref = script_class::reference(camera);
  script_class::call(ref, "setPos", {xtal::Value::floating(0.1f), xtal::Value::integer(3)});
  ASSERT_FALSE(xtal::hasPendingException());
  // 0.1f and the double 0.1 differ, so this exact comparison would fail if the value were parsed
  // or rounded again as a double. The integer 3 is accepted for a float parameter too.
  EXPECT_EQ(camera.getX(), static_cast<double>(0.1f));  // the 32-bit value, widened
  EXPECT_EQ(camera.getY(), 3.0);
  const xtal::Handle x = script_class::call(ref, "getX");
  ASSERT_TRUE(x.get().isFloat());
  EXPECT_EQ(x.get().asFloat(), 0.1f);

  script_class::call(ref, "setScreenSize", {xtal::Value::integer(801), xtal::Value::integer(-3)});
  EXPECT_EQ(camera.halfWidth(), 400);
  EXPECT_EQ(camera.halfHeight(), -1);

  script_class::call(ref, "setProportion", {xtal::Value::floating(2.5f)});
  EXPECT_EQ(camera.getProportion(), 2.5);
  EXPECT_EQ(script_class::call(ref, "getProportion").get().asFloat(), 2.5f);
  EXPECT_EQ(script_class::call(ref, "getY").get().asFloat(), 3.0f);
  EXPECT_FALSE(xtal::hasPendingException());
}

}  // namespace
