// The seeded random-number source that scripts reach through getRandomUtil.
// One standard 32-bit Mersenne Twister, seeded with 100 at creation, so every
// run (and both engines of a linked game) draws the same sequence until a
// script reseeds it.
#pragma once

#include <boost/random/mersenne_twister.hpp>
#include <cstdint>

namespace xtal { struct Value; }

class CRandom {
 public:
  CRandom();

  // Restarts the sequence; a negative seed is used as its unsigned pattern.
  void SetSeed(int32_t seed);

  // A uniform draw in [min, max), narrowed to a 32-bit float (which may round
  // a draw just below max up to max). Each call uses one generator output,
  // more only when rounding made the double draw reach max. When min is not
  // below max, or a bound is not finite, no draw can succeed: min is
  // returned and the generator is left untouched.
  float Get(double min, double max);

  // Defines the script methods on the class object (run once by the runtime
  // when the class is first requested); in engine/script_api.cpp.
  static void bind(xtal::Value cls);

 private:
  boost::random::mt19937 generator_;
};
