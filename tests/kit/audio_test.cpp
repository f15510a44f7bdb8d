// The mixer, pulled through the headless backend.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/kit/helpers.h"
#include "tests/support/kit_fixtures.h"

namespace {

using kit::headless::Op;

// Fixture for the mixer tests. Sound advances only by the frames a test pulls, so expected samples
// can be written out exactly and each pull goes on where the last one ended.
class AudioTest : public kit_fixtures::HeadlessKitTest {
 protected:
  void SetUp() override {
    // The base fixture's setup is hidden by this override, so it has to be called by hand, before
    // the load mode is chosen.
    HeadlessKitTest::SetUp();
    kit::setSoundLoadMode(kit::kSoundInMemory);
  }

  // Left channel of `frames` pulled frames.
  std::vector<int> pullLeft(size_t frames) {
    // Frames are interleaved stereo, two values each: the left channel sits at the even indices
    // and the right one is dropped.
    std::vector<int16_t> buf(frames * 2);
    kit::headless::pullAudio(buf.data(), frames);
    std::vector<int> left(frames);
    for (size_t i = 0; i < frames; ++i) left[i] = buf[2 * i];
    return left;
  }
  // Loads `file` in each load mode and runs `body` with the sound, once the
  // load has given it `length` samples.
  template <class Body>
  void inBothLoadModes(const std::string& file, int64_t length, Body body) {
    // Streamed comes last, so that mode stays set afterwards. A failed ASSERT_GE leaves only this
    // helper; the calling test goes on.
    for (int mode : {kit::kSoundInMemory, kit::kSoundStreamed}) {
      SCOPED_TRACE(mode);
      kit::setSoundLoadMode(mode);
      int s = kit::loadSound(file, 3);
      ASSERT_GE(s, 0);
      EXPECT_EQ(kit::getSoundLength(s), length);
      body(s);
    }
  }
  kittest::ScratchDir dir;
};

// Mono ramp: sample i has the value 10 * i.
std::vector<int16_t> ramp(int n) {
  std::vector<int16_t> s(static_cast<size_t>(n));
  // From i = 3277 on, 10 * i no longer fits 16 bits and the cast wraps it, so longer ramps must be
  // compared through the same cast.
  for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<int16_t>(10 * i);
  return s;
}

TEST_F(AudioTest, LoopingSoundRunsToItsWrapAndGoesOnAtItsLoop) {
  kit_fixtures::writeWav(dir / "ramp.wav", 1, ramp(100));
  inBothLoadModes(dir / "ramp.wav", 100, [&](int s) {
    // Positions count from 0, so the last one accepted in 100 samples is 99.
    EXPECT_EQ(kit::setSoundLoopPosition(s, 100), -1);   // at the end: refused
    EXPECT_EQ(kit::setSoundWrapPosition(s, 100), -1);
    EXPECT_EQ(kit::setSoundLoopPosition(s, 20), 0);
    EXPECT_EQ(kit::setSoundWrapPosition(s, 50), 0);
    ASSERT_EQ(kit::playSound(s, kit::kPlayLoop), 0);
    // The wrap position itself is never heard: samples 0 to 49 play, then 20 to 49 three times,
    // 140 frames in all.
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(10 * i);
    for (int round = 0; round < 3; ++round)
      for (int i = 20; i < 50; ++i) expected.push_back(10 * i);
    EXPECT_EQ(pullLeft(expected.size()), expected);
    EXPECT_TRUE(kit::soundPlaying(s));
    kit::stopSound(s);
    EXPECT_FALSE(kit::soundPlaying(s));
    EXPECT_EQ(pullLeft(4), std::vector<int>(4, 0));
  });
}

TEST_F(AudioTest, LoopWithoutWrapUsesTheEndAndOncePlaysToTheEnd) {
  kit_fixtures::writeWav(dir / "ramp.wav", 1, ramp(10));
  int s = kit::loadSound(dir / "ramp.wav", 3);
  kit::setSoundLoopPosition(s, 7);
  kit::playSound(s, kit::kPlayLoop);
  // All ten samples, then 7, 8, 9 twice over, make the 16 frames.
  EXPECT_EQ(pullLeft(16), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 70, 80, 90, 70, 80, 90}));
  // The sound is still looping here; playing it again rewinds it, and the once mode ignores the
  // loop position that is still set.
  kit::playSound(s, kit::kPlayOnce);   // from the start again
  EXPECT_EQ(pullLeft(12), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0}));
  EXPECT_FALSE(kit::soundPlaying(s));
  // A wrap at or before the loop would loop on nothing: the end is used.
  kit::setSoundWrapPosition(s, 5);
  kit::playSound(s, kit::kPlayLoop);
  EXPECT_EQ(pullLeft(13), (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 70, 80, 90}));
}

TEST_F(AudioTest, SoundsLoadFromArchivesInBothModes) {
  std::filesystem::create_directories(dir / "src/se");
  std::filesystem::create_directories(dir / "game");
  kit_fixtures::writeWav(dir / "src/se/ramp.wav", 1, ramp(6000));
  // The archive is named after the folder "sound" and holds "se/ramp.wav", which is how the path
  // game/sound/se/ramp.wav finds it.
  ASSERT_TRUE(kit_fixtures::zipFolder(dir / "src", "../game/sound.dat", "k3y"));
  kit::setArchiveKey("k3y");
  inBothLoadModes(dir / "game/sound/se/ramp.wav", 6000, [&](int s) {
    kit::setSoundLoopPosition(s, 5000);
    kit::playSound(s, kit::kPlayLoop);
    std::vector<int> got = pullLeft(6002);
    EXPECT_EQ(got[4999], static_cast<int16_t>(10 * 4999));
    // With no wrap set the loop runs to the end at 6000, so frame 6000 is sample 5000 again.
    EXPECT_EQ(got[6000], got[5000]);
    EXPECT_EQ(got[6001], got[5001]);
    kit::stopSound(s);
  });
  // Without the key the same load must fail, which shows the entry really was encrypted. It also
  // keeps the key from reaching later tests.
  kit::setArchiveKey("");
  EXPECT_EQ(kit::loadSound(dir / "game/sound/se/ramp.wav", 3), -1);
}

TEST_F(AudioTest, StreamedAndInMemoryLoadsGiveIdenticalSamples) {
  // Stereo, longer than the streaming block, with a loop crossing blocks.
  std::vector<int16_t> samples;
  // The two channels follow different patterns, so swapped or shifted channels would show up in
  // the comparisons.
  for (int i = 0; i < 20000; ++i) {
    samples.push_back(static_cast<int16_t>((i * 37) % 30000 - 15000));
    samples.push_back(static_cast<int16_t>((i * 91) % 20000 - 10000));
  }
  kit_fixtures::writeWav(dir / "long.wav", 2, samples);
  std::vector<int16_t> out[2];
  for (int mode : {kit::kSoundInMemory, kit::kSoundStreamed}) {
    kit::setSoundLoadMode(mode);
    int s = kit::loadSound(dir / "long.wav", 3);
    ASSERT_GE(s, 0);
    kit::setSoundLoopPosition(s, 3000);
    kit::setSoundWrapPosition(s, 15000);
    kit::playSound(s, kit::kPlayLoop);
    // The comparison serves as the index: 0 for in-memory, 1 for streamed.
    auto& buf = out[mode == kit::kSoundStreamed];
    buf.resize(2 * 50000);
    // The loop is 12000 frames long, so 50000 frames jump back three times, at 15000, 27000 and
    // 39000.
    kit::headless::pullAudio(buf.data(), 50000);
    kit::stopSound(s);
  }
  EXPECT_EQ(out[0], out[1]);
  // Equal outputs could still both be wrong, so the frames on either side of the first jump are
  // checked against the source: 14999 on the left, then 3000 on the right.
  EXPECT_EQ(out[0][2 * 14999], samples[2 * 14999]);
  EXPECT_EQ(out[0][2 * 15000 + 1], samples[2 * 3000 + 1]);
}

TEST_F(AudioTest, VolumeScalesAtOnceAndSoundsMix) {
  kit_fixtures::writeWav(dir / "loud.wav", 1, std::vector<int16_t>(1000, 20000));
  int a = kit::loadSound(dir / "loud.wav", 3);
  int b = kit::loadSound(dir / "loud.wav", 3);
  kit::playSound(a, kit::kPlayLoop);
  EXPECT_EQ(pullLeft(1)[0], 20000);
  kit::setSoundVolume(a, 128);
  // 255 is full volume and the division truncates: 2560000 / 255 gives 10039. The very next frame
  // has it, with no fade.
  EXPECT_EQ(pullLeft(1)[0], 20000 * 128 / 255);
  kit::setSoundVolume(a, 0);
  EXPECT_EQ(pullLeft(1)[0], 0);
  kit::setSoundVolume(a, 255);
  // The first sound is still looping at full volume, so the sum is 40000, beyond the 16-bit range.
  kit::playSound(b, kit::kPlayLoop);
  EXPECT_EQ(pullLeft(1)[0], 32767);   // two loud sounds clip, not wrap round
}

TEST_F(AudioTest, OtherSampleRatesPlayAtTheirOwnSpeed) {
  // Lengths and positions stay in the file's samples; the mixer steps
  // through them at the file's rate.
  kit_fixtures::writeWav(dir / "slow.wav", 1, ramp(4), 22050);
  kit_fixtures::writeWav(dir / "fast.wav", 1, ramp(8), 88200);
  int slow = kit::loadSound(dir / "slow.wav", 3), fast = kit::loadSound(dir / "fast.wav", 3);
  EXPECT_EQ(kit::getSoundLength(slow), 4);
  kit::playSound(slow, kit::kPlayOnce);
  // At half the output rate each sample is held for two frames, so four samples fill eight frames
  // and silence follows.
  EXPECT_EQ(pullLeft(10), (std::vector<int>{0, 0, 10, 10, 20, 20, 30, 30, 0, 0}));
  kit::playSound(fast, kit::kPlayOnce);
  // At twice the output rate every second sample is skipped, so eight samples last four frames.
  EXPECT_EQ(pullLeft(5), (std::vector<int>{0, 20, 40, 60, 0}));
}

TEST_F(AudioTest, BadHandlesAndFilesAndTheRecords) {
  // An undecodable file gets one line naming it, in either load mode; a
  // missing one gets none (callers probe for files).
  kittest::writeText(dir / "noise.wav", "RIFF but not really a wave file");
  for (int mode : {kit::kSoundInMemory, kit::kSoundStreamed}) {
    kit::setSoundLoadMode(mode);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kit::loadSound(dir / "noise.wav", 3), -1);
    EXPECT_EQ(kit::loadSound(dir / "missing.wav", 3), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix; the decoder's own reason after the bracket is left
    // open.
    EXPECT_EQ(err.rfind("kit: " + dir / "noise.wav" + ": not a sound this build can decode (", 0), 0u) << err;
    // A single line break for two failed loads proves that the missing file was passed over in
    // silence.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_EQ(kit::getSoundLength(-1), -1);
  // Earlier calls must not count, as exactly three records are expected below.
  kit::headless::clearRecords();
  EXPECT_EQ(kit::playSound(-1, kit::kPlayOnce), -1);
  EXPECT_EQ(kit::stopSound(-1), -1);
  EXPECT_EQ(kit::setSoundVolume(-1, 10), -1);
  const auto& r = kit::headless::records();
  // Calls are recorded even when they fail on a bad handle. The assertion stops the test before
  // the indexing below could run past the end.
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].op, Op::PlaySound);
  EXPECT_EQ(r[0].args[0], -1);
  EXPECT_EQ(r[0].args[1], kit::kPlayOnce);
  EXPECT_EQ(r[1].op, Op::StopSound);
  EXPECT_EQ(r[2].op, Op::SoundVolume);
  EXPECT_EQ(r[2].args[1], 10);
  EXPECT_EQ(pullLeft(2), std::vector<int>(2, 0));
}

}  // namespace
