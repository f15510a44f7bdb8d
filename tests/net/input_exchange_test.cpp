// The input update exchanging words through the process's link: the engine's
// own CInput on the main thread (as player 0) against a second link of this
// process played by a thread (player 1). Both players' histories take the
// same pairs three frames late, and a drop during the wait gives that frame
// no input and the next one local input again.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/input.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

class InputExchange : public LinkTest {
 protected:
  static void SetUpTestSuite() {
    kit::headless::install();
    kit::init();
  }
  void SetUp() override {
    LinkTest::SetUp();
    kit::headless::reset();
  }
};

TEST_F(InputExchange, LinkedHistoriesTakeBothWordsThreeFramesLate) {
  CP2P& own = getNetworkManager();
  CP2P peer;
  synchroniseLinks(own, peer);
  // The peer's frames: word 0x100 + frame, until the main thread has played.
  std::atomic<bool> done{false};
  std::thread peerFrames = playFrames(peer, done, 0x100);

  CInput input;
  input.setKeyConfig(0, 0x10, 0x40);  // the own word is player 0's translation of pad 1
  constexpr int kFrames = 40;
  for (int frame = 0; frame < kFrames; ++frame) {
    kit::headless::setPad(1, frame % 2 ? 0x10 : 0x8);
    kit::headless::setPad(2, 0x20);  // never read while synchronised
    input.update();
  }
  done = true;
  peerFrames.join();

  for (int age = 0; age < kFrames; ++age) {
    const int frame = kFrames - 1 - age;
    const uint32_t mine = frame < 3 ? 0u : ((frame - 3) % 2 ? 0x40u : 0x8u);
    const uint32_t theirs = frame < 3 ? 0u : uint32_t(0x100 + frame - 3);
    ASSERT_EQ(input.getHistory(0)[age], mine) << "frame " << frame;
    ASSERT_EQ(input.getHistory(1)[age], theirs) << "frame " << frame;
    ASSERT_EQ(input.getMirroredHistory(0)[age], CInput::mirrorWord(mine));
  }

  // The peer stops answering and then drops. It may have sent a few words
  // ahead; the first frame left without one waits until the drop and plays
  // no input, and the next reads local input again.
  std::thread dropper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.disconnect();
  });
  kit::headless::setPad(1, 0x10);
  bool dropFrame = false;
  for (int frame = 0; frame < 8 && !dropFrame; ++frame) {
    input.update();
    dropFrame = input.getHistory(0)[0] == 0 && input.getHistory(1)[0] == 0;
  }
  dropper.join();
  EXPECT_TRUE(dropFrame);
  ASSERT_TRUE(within([&] { return !own.isConnection(); }));
  input.update();
  EXPECT_EQ(input.getHistory(0)[0], 0x40u);
  EXPECT_EQ(input.getHistory(1)[0], 0x20u);
}

}  // namespace
}  // namespace nettest
