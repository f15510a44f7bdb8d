// Synchronised frames on the main thread allocate nothing once the link
// runs: the key line is written into kept buffers and the write's handler
// memory is the link's own. (Counted for the calling thread only: the test
// replaces the allocation functions of this executable.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/net/link_fixture.h"

namespace {
thread_local bool countHere = false;
std::atomic<long> counted{0};
}  // namespace

// GCC cannot see that these replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (countHere) counted.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace nettest {
namespace {

TEST_F(LinkTest, SynchronisedFramesAllocateNothingOnTheMainThread) {
  CP2P zero, one;
  synchroniseLinks(zero, one);
  std::atomic<bool> stop{false};
  std::thread peer = playFrames(one, stop, 0);
  auto play = [&](int frames) {
    for (int32_t frame = 0; frame < frames; ++frame) {
      ASSERT_TRUE(zero.sendOwnKey(frame | 0x10000));
      int32_t pair[2];
      while (!zero.getKey(pair)) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  };
  play(200);  // buffers reach their sizes
  countHere = true;
  play(1000);
  countHere = false;
  stop = true;
  peer.join();
  EXPECT_EQ(counted.load(), 0);
}

}  // namespace
}  // namespace nettest
