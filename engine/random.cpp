// CRandom (engine/random.h).
#include "engine/random.h"

#include <cmath>

CRandom::CRandom() : generator_(100u) {}

void CRandom::SetSeed(int32_t seed) {
  generator_ = boost::random::mt19937(static_cast<uint32_t>(seed));
}

float CRandom::Get(double min, double max) {
  // Without this guard the retry loop below never ends: nothing is below a
  // max that is not above min, and infinite bounds give NaN draws.
  if (!(min < max) || !std::isfinite(min) || !std::isfinite(max)) return static_cast<float>(min);
  for (;;) {
    const uint32_t u = generator_();
    const double r = u * 2.3283064365386963e-10 * (max - min) + min;  // u * 2^-32
    if (r < max) return static_cast<float>(r);
  }
}
