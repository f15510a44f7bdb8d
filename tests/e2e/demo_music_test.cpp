// The demo game's music, on the headless kit: the table in
// examples/demo/data/bgm/define.txt names a looping track whose sound loads,
// and the mixer wraps it from its end back to its loop position for as long
// as it plays. Catches a broken or missing sound file, a table line that no
// longer parses, or a loop position past the sound's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/bgm.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/headless_kit.h"

namespace {

constexpr int kSourceRate = 22050;      // the demo track's rate
constexpr int64_t kLength = 2 * kSourceRate;
constexpr int64_t kLoop = 5513;         // the table's loop position
constexpr int kRatio = kit::headless::kMixRate / kSourceRate;

int peak(const std::vector<int16_t>& pcm, size_t firstFrame, size_t frames) {
  int p = 0;
  for (size_t i = firstFrame; i < firstFrame + frames; ++i) p = std::max(p, std::abs(int(pcm[2 * i])));
  return p;
}

TEST(DemoMusic, TheTrackLoadsAndLoopsFromItsLoopPosition) {
  headless_kit::start();
  CBGM bgm(BRISEN_DEMO_DIR);
  const CBGM::bgmEntry* entry = bgm.find("DEMO");
  ASSERT_NE(entry, nullptr);
  const int sound = bgm.trackSound("DEMO");
  ASSERT_NE(sound, -1) << "data/bgm/demo.ogg did not load";
  EXPECT_EQ(entry->playType, kit::kPlayLoop);
  EXPECT_EQ(kit::getSoundLength(sound), kLength);

  bgm.play("DEMO");
  // Three passes' worth of the mixer's frames: the first pass from sample 0,
  // then the loop from kLoop to the end again and again.
  const size_t passFrames = size_t(kLength) * kRatio;
  const size_t loopFrames = size_t(kLength - kLoop) * kRatio;
  const size_t total = passFrames + 2 * loopFrames;
  std::vector<int16_t> pcm(total * 2);
  kit::headless::pullAudio(pcm.data(), total);
  EXPECT_TRUE(kit::soundPlaying(sound));

  EXPECT_GT(peak(pcm, 0, passFrames), 3000) << "the track is silent";
  // Each pass after the first replays the first pass from the loop position.
  const size_t loopStart = size_t(kLoop) * kRatio;
  int worst = 0;
  for (size_t i = 0; i < loopFrames; ++i) {
    worst = std::max(worst, std::abs(pcm[2 * (passFrames + i)] - pcm[2 * (loopStart + i)]));
    worst = std::max(worst, std::abs(pcm[2 * (passFrames + loopFrames + i)] - pcm[2 * (loopStart + i)]));
  }
  EXPECT_LE(worst, 2) << "the loop does not replay the track from sample " << kLoop;

  bgm.stop();
  kit::shutdown();
}

}  // namespace
