// Two links of this process joined over 127.0.0.1 and played frame by frame
// on two threads, as two engines' input updates would: both sides play the
// same pairs, each word three frames after it was sampled, also across a
// restart of the synchronisation.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

struct played {
  int32_t player0;
  int32_t player1;
  bool operator==(const played&) const = default;
};

// One side's frames: each samples a word unique to the side and frame,
// sends it when synchronised and waits for the pair, as the input update
// does. Frames that do not synchronise are left out of `pairs`.
class sideLoop {
 public:
  sideLoop(CP2P& link, int32_t tag) : link_(link), tag_(tag) {}
  ~sideLoop() { stop(); }
  void start() {
    thread_ = std::thread([this] {
      for (int32_t frame = 0; !stopping_; ++frame) {
        const int32_t word = tag_ | frame;
        if (!link_.sendOwnKey(word)) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          continue;
        }
        const int32_t player = link_.currentPlayerIndex();
        int32_t pair[2];
        for (;;) {
          if (link_.getKey(pair)) break;
          if (link_.currentPlayerIndex() == -1 || stopping_) return;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::lock_guard<std::mutex> hold(lock_);
        sent_.push_back(word);
        pairs_.push_back(player == 0 ? played{pair[0], pair[1]} : played{pair[1], pair[0]});
      }
    });
  }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::size_t count() {
    std::lock_guard<std::mutex> hold(lock_);
    return pairs_.size();
  }
  std::vector<played> pairs() {
    std::lock_guard<std::mutex> hold(lock_);
    return pairs_;
  }
  std::vector<int32_t> sent() {
    std::lock_guard<std::mutex> hold(lock_);
    return sent_;
  }

 private:
  CP2P& link_;
  int32_t tag_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<played> pairs_;
  std::vector<int32_t> sent_;
};

// The pairs of the last run. Every sampled word is non-zero, so only a
// run's first three frames play {0, 0}: the last run begins two frames
// before the last {0, 0}. (A run that ended within its first three frames
// leaves only its empty frames behind.)
std::vector<played> lastRun(const std::vector<played>& pairs) {
  std::size_t lastEmpty = pairs.size();
  for (std::size_t i = 0; i < pairs.size(); ++i)
    if (pairs[i] == played{0, 0}) lastEmpty = i;
  if (lastEmpty == pairs.size()) return {};
  const std::size_t start = lastEmpty >= 2 ? lastEmpty - 2 : 0;
  return {pairs.begin() + std::ptrdiff_t(start), pairs.end()};
}

class Lockstep : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    joinLinks(listener, connector);
  }
  CP2P listener;
  CP2P connector;
};

TEST_F(Lockstep, BothSidesPlayTheSamePairsThreeFramesBehind) {
  sideLoop zero(listener, 0x10000), one(connector, 0x20000);
  zero.start();
  one.start();
  listener.startKeySync();
  ASSERT_TRUE(within([&] { return zero.count() >= 300 && one.count() >= 300; }, 30000));
  zero.stop();
  one.stop();
  EXPECT_EQ(listener.isKeySync(), 0);
  EXPECT_EQ(connector.isKeySync(), 1);

  const auto pairs0 = zero.pairs(), pairs1 = one.pairs();
  const std::size_t frames = std::min(pairs0.size(), pairs1.size());
  ASSERT_GE(frames, 300u);
  for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(pairs0[f], pairs1[f]) << "frame " << f;
  const auto sent0 = zero.sent(), sent1 = one.sent();
  for (std::size_t f = 0; f < frames; ++f) {
    const played expected = f < 3 ? played{0, 0} : played{sent0[f - 3], sent1[f - 3]};
    ASSERT_EQ(pairs0[f], expected) << "frame " << f;
  }
}

TEST_F(Lockstep, ARestartWhileSynchronisedKeepsBothSidesInStep) {
  sideLoop zero(listener, 0x10000), one(connector, 0x20000);
  zero.start();
  one.start();
  listener.startKeySync();
  ASSERT_TRUE(within([&] { return zero.count() >= 100 && one.count() >= 100; }, 30000));
  // The connecting side restarts; the listener is mid-run.
  connector.startKeySync();
  const std::size_t before = one.count();
  ASSERT_TRUE(within([&] { return one.count() >= before + 300 && zero.count() >= before + 300; }, 30000));
  zero.stop();
  one.stop();

  const auto run0 = lastRun(zero.pairs()), run1 = lastRun(one.pairs());
  const std::size_t frames = std::min(run0.size(), run1.size());
  ASSERT_GE(frames, 200u);
  for (std::size_t f = 0; f < frames; ++f) ASSERT_EQ(run0[f], run1[f]) << "frame " << f << " of the new run";
}

TEST_F(Lockstep, BothSidesAskingAtOnceStartInStep) {
  sideLoop zero(listener, 0x10000), one(connector, 0x20000);
  zero.start();
  one.start();
  // Each request leaves before the other side's arrives: they cross.
  listener.startKeySync();
  connector.startKeySync();
  ASSERT_TRUE(within([&] { return zero.count() >= 300 && one.count() >= 300; }, 30000));
  zero.stop();
  one.stop();
  // Crossed, each side starts once on the other's request; should one
  // request arrive first after all, that is a restart. Either way the sides
  // end in the same run.
  const auto all0 = zero.pairs(), all1 = one.pairs();
  const auto run0 = lastRun(all0), run1 = lastRun(all1);
  const std::size_t frames = std::min(run0.size(), run1.size());
  ASSERT_GE(frames, 200u);
  for (std::size_t f = 0; f < frames; ++f) {
    if (run0[f] == run1[f]) continue;
    std::string shown;
    for (const auto* all : {&all0, &all1}) {
      shown += "\n" + std::to_string(all->size()) + ":";
      for (std::size_t i = 0; i < 12 && i < all->size(); ++i)
        shown += " " + std::to_string((*all)[i].player0 & 0xffff) + "/" + std::to_string((*all)[i].player1 & 0xffff);
    }
    FAIL() << "frame " << f << " of " << run0.size() << "/" << run1.size() << shown;
  }
}

}  // namespace
}  // namespace nettest
