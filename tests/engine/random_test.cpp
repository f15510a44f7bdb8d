/*
 * Compares CRandom with std::mt19937 seeded alike: both must yield the same floats in the same
 * order. Later cases cover reseeding, negative seeds, the edges of the range and calls through the
 * script class.
 */
#include "engine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The draw the generator's next output u gives for [min, max).
float expectedDraw(std::mt19937& reference, double min, double max) {
  // Scales a 32-bit output to [0, 1) and then to the range, drawing again if rounding reaches max.
  // The reference advances with each pass, so call this once per Get. It needs finite bounds with
  // min < max, otherwise no r passes the test and the loop does not end.
  for (;;) {
    const double r = reference() * std::ldexp(1.0, -32) * (max - min) + min;
    if (r < max) return static_cast<float>(r);
  }
}

TEST(Random, FreshObjectDrawsTheStandardSequenceOfSeed100) {
  CRandom random;
  std::mt19937 reference(100u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(random.Get(-3, 17), expectedDraw(reference, -3, 17)) << i;
}

TEST(Random, SetSeedRestartsTheSequence) {
  CRandom a;
  a.SetSeed(7);
  float first[10];
  for (float& v : first) v = a.Get(0, 1);
  std::mt19937 reference(7u);
  for (float v : first) EXPECT_EQ(v, expectedDraw(reference, 0, 1));

  // Moves the generator on, so the match below can only come from reseeding.
  a.Get(0, 1);
  a.SetSeed(7);
  for (float v : first) EXPECT_EQ(a.Get(0, 1), v);

  CRandom fresh;
  CRandom reseeded;
  reseeded.Get(0, 1);
  reseeded.SetSeed(100);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fresh.Get(0, 1), reseeded.Get(0, 1));
}

TEST(Random, NegativeSeedIsItsUnsignedPattern) {
  CRandom random;
  random.SetSeed(-1);
  // -1 converted to 32 unsigned bits is 2^32 - 1.
  std::mt19937 reference(4294967295u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(random.Get(0, 100), expectedDraw(reference, 0, 100));
}

TEST(Random, DrawsStayInRangeAndNarrowingMayReachMax) {
  CRandom random;
  for (int i = 0; i < 10000; ++i) {
    const float v = random.Get(-1, 1);
    EXPECT_GE(v, -1.0f);
    // The largest output gives 1 - 2/2^32, about 1 - 4.7e-10, while the nearest float below 1 is
    // about 1 - 6e-8, so it rounds to 1.
    EXPECT_LE(v, 1.0f);  // a double just below 1 narrows to 1
  }
}

TEST(Random, EmptyOrNonFiniteRangeAnswersMinWithoutDrawing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  CRandom random;
  EXPECT_EQ(random.Get(5, 5), 5.0f);
  EXPECT_EQ(random.Get(5, 2), 5.0f);
  EXPECT_TRUE(std::isnan(random.Get(nan, 1)));
  EXPECT_EQ(random.Get(0, nan), 0.0f);
  EXPECT_EQ(random.Get(-inf, 1), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(random.Get(0, inf), 0.0f);
  // None of these used an output: the sequence still starts at seed 100's first.
  std::mt19937 reference(100u);
  EXPECT_EQ(random.Get(0, 1), expectedDraw(reference, 0, 1));
}

}  // namespace

// ---- the script class ------------------------------------------------------

#include "engine/binding.h"
#include "tests/support/script_class.h"

namespace {

TEST(RandomScript, SetSeedAndGetThroughTheScriptClass) {
  ASSERT_TRUE(script_class::ready<CRandom>());
  CRandom random;
  const xtal::Value ref = binding::reference(&random);
  const xtal::Value seed[] = {xtal::Value::integer(-1)};
  xtal::callMethod(ref, "SetSeed", seed);
  std::mt19937 reference(4294967295u);
  // An integer is accepted as a bound next to a float. 0.5 is exact in both float and double, so
  // the reference draw can be compared for equality.
  const xtal::Value range[] = {xtal::Value::integer(0), xtal::Value::floating(0.5f)};
  for (int i = 0; i < 5; ++i) {
    const xtal::Handle v = xtal::callMethod(ref, "Get", range);
    ASSERT_TRUE(v.get().isFloat());
    EXPECT_EQ(v.get().asFloat(), expectedDraw(reference, 0, 0.5));
  }
  EXPECT_FALSE(xtal::hasPendingException());
}

}  // namespace
