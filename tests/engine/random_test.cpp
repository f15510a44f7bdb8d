// The random-number source: the pinned draws of its seeds (a standard 32-bit
// Mersenne Twister with a uniform real distribution over [min, max), each
// draw narrowed to a float), reseeding, the range, the empty and non-finite
// ranges, and the script class.
#include "engine/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/script_class.h"

namespace {

using draws = std::vector<float>;

draws take(CRandom& random, double min, double max, int count) {
  draws out;
  for (int i = 0; i < count; ++i) out.push_back(random.Get(min, max));
  return out;
}

// The first draws of seed 100 (a fresh object), seed 7 and seed -1.
const draws kSeed100From0To1 = {0.543404937f, 0.671155632f, 0.278369397f};
const draws kSeed100FromMinus3To17 = {7.86809874f, 10.4231129f, 2.56738758f,    5.24092817f,  5.49035168f,
                                      7.5276494f,  13.8955231f, -0.0279031526f, -2.90562272f, 0.134221673f};
const draws kSeed7From0To1 = {0.0763082877f, 0.227339074f, 0.77991879f,  0.31897223f,  0.438409239f,
                              0.978222907f,  0.723465204f, 0.455584913f, 0.977989495f, 0.308012754f};
const draws kSeedMinus1From0To100 = {9.76320267f, 11.1606665f, 91.2382812f, 56.2693367f, 78.9035339f,
                                     52.6321297f, 78.0003586f, 77.0614777f, 1.79396772f, 28.3561649f};

TEST(Random, FreshObjectDrawsTheSequenceOfSeed100) {
  CRandom random;
  EXPECT_EQ(take(random, -3, 17, 10), kSeed100FromMinus3To17);
  CRandom other;
  EXPECT_EQ(take(other, 0, 1, 3), kSeed100From0To1);
}

TEST(Random, SetSeedRestartsTheSequence) {
  CRandom random;
  random.SetSeed(7);
  EXPECT_EQ(take(random, 0, 1, 10), kSeed7From0To1);
  random.SetSeed(7);
  EXPECT_EQ(take(random, 0, 1, 10), kSeed7From0To1);
  random.SetSeed(100);
  EXPECT_EQ(take(random, 0, 1, 3), kSeed100From0To1);
}

TEST(Random, NegativeSeedIsItsUnsignedPattern) {
  CRandom negative;
  negative.SetSeed(-1);
  EXPECT_EQ(take(negative, 0, 100, 10), kSeedMinus1From0To100);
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
  EXPECT_EQ(take(random, 0, 1, 3), kSeed100From0To1);
}

TEST(RandomScript, SetSeedAndGetThroughTheScriptClass) {
  CRandom random;
  const xtal::Value ref = script_class::reference(random);
  script_class::call(ref, "SetSeed", {xtal::Value::integer(-1)});
  // Seed -1's first draws over [0, 0.5).
  const draws expected = {0.0488160141f, 0.0558033325f, 0.456191421f, 0.281346679f, 0.39451766f};
  for (float e : expected) {
    const xtal::Handle v = script_class::call(ref, "Get", {xtal::Value::integer(0), xtal::Value::floating(0.5f)});
    ASSERT_TRUE(v.get().isFloat());
    EXPECT_EQ(v.get().asFloat(), e);
  }
  EXPECT_FALSE(xtal::hasPendingException());
}

}  // namespace
