// The demo game's music, on the headless kit: the table in
// examples/demo/data/bgm/define.txt names the title's and the stage's
// looping tracks, whose sounds load, and the mixer wraps each from its end
// back to its loop position for as long as it plays. Catches a broken or
// missing sound file, a table line that no longer parses, or a loop position
// that is not where the track's loop begins (make_music.c writes both).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "engine/bgm.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/headless_kit.h"

namespace {

constexpr int kSourceRate = 22050;  // the demo tracks' rate
constexpr int kRatio = kit::headless::kMixRate / kSourceRate;

struct demoTrack {
  const char* name;
  int64_t length;  // samples
  int64_t loop;    // the table's loop position: the first sample after the intro
};

void PrintTo(const demoTrack& track, std::ostream* out) { *out << track.name; }

int peak(const std::vector<int16_t>& pcm, size_t firstFrame, size_t frames) {
  int p = 0;
  for (size_t i = firstFrame; i < firstFrame + frames; ++i) p = std::max(p, std::abs(int(pcm[2 * i])));
  return p;
}

class DemoMusic : public ::testing::TestWithParam<demoTrack> {};

TEST_P(DemoMusic, TheTrackLoadsAndLoopsFromItsLoopPosition) {
  const demoTrack track = GetParam();
  headless_kit::start();
  CBGM bgm(BRISEN_DEMO_DIR);
  const CBGM::bgmEntry* entry = bgm.find(track.name);
  ASSERT_NE(entry, nullptr);
  const int sound = bgm.trackSound(track.name);
  ASSERT_NE(sound, -1) << "the track " << track.name << " did not load";
  EXPECT_EQ(entry->playType, kit::kPlayLoop);
  EXPECT_EQ(kit::getSoundLength(sound), track.length);

  bgm.play(track.name);
  // Three passes' worth of the mixer's frames: the first pass from sample 0,
  // then the loop from its position to the end again and again.
  const size_t passFrames = size_t(track.length) * kRatio;
  const size_t loopFrames = size_t(track.length - track.loop) * kRatio;
  const size_t total = passFrames + 2 * loopFrames;
  std::vector<int16_t> pcm(total * 2);
  kit::headless::pullAudio(pcm.data(), total);
  EXPECT_TRUE(kit::soundPlaying(sound));

  EXPECT_GT(peak(pcm, 0, passFrames), 3000) << "the track is silent";
  // Each pass after the first replays the first pass from the loop position.
  const size_t loopStart = size_t(track.loop) * kRatio;
  int worst = 0;
  for (size_t i = 0; i < loopFrames; ++i) {
    worst = std::max(worst, std::abs(pcm[2 * (passFrames + i)] - pcm[2 * (loopStart + i)]));
    worst = std::max(worst, std::abs(pcm[2 * (passFrames + loopFrames + i)] - pcm[2 * (loopStart + i)]));
  }
  EXPECT_LE(worst, 2) << "the loop does not replay the track from sample " << track.loop;

  bgm.stop();
  kit::shutdown();
}

INSTANTIATE_TEST_SUITE_P(Tracks, DemoMusic,
                         ::testing::Values(demoTrack{"TITLE", 396900, 44100}, demoTrack{"STAGE", 330750, 36750}),
                         [](const ::testing::TestParamInfo<demoTrack>& info) { return std::string(info.param.name); });

}  // namespace
