// Setting up the headless kit (the backend that draws nothing and records
// what it is asked) for tests of code that calls the kit.
#pragma once

#include <gtest/gtest.h>

#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace headless_kit {

// The headless kit, installed and initialised, with its state reset and
// nothing recorded yet. The caller shuts it down (kit::shutdown) when done.
inline void start() {
  kit::headless::install();
  kit::headless::reset();
  ASSERT_EQ(kit::init(), 0);
  kit::headless::clearRecords();
}

// A fixture whose tests share one headless kit, initialised once for the
// suite: before each test its state (pads, keys, records) is reset.
class test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kit::headless::install();
    kit::init();
  }
  void SetUp() override { kit::headless::reset(); }
};

}  // namespace headless_kit
