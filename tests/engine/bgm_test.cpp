// Background music: the table's lines, playing, stopping, the volume, the
// mixed sound of once and looping tracks, and the script class.
#include "engine/bgm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/address_space.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/script_class.h"

namespace fs = std::filesystem;
using kit::headless::Op;

namespace {

// A mono 16-bit PCM WAV at the mixer's rate whose sample n is (n + 1) * 100,
// so every mixed frame names the source sample it came from.
void writeRampWav(const fs::path& path, int samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // Two bytes for each mono 16-bit sample: 100 samples give 200 data bytes.
  const uint32_t dataBytes = samples * 2;
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36, so 100 samples give 236.
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(kit::headless::kMixRate);
  // Bytes per second: one channel of 2 bytes at the mixer's rate, matching the block size of 2
  // written next.
  u32(kit::headless::kMixRate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  // The highest sample for 100 is 10000. Beyond 327 samples the value would pass 32767 and read
  // back as negative.
  for (int n = 0; n < samples; ++n) u16(static_cast<uint16_t>((n + 1) * 100));
}

class BgmTest : public headless_kit::test {
 protected:
  void SetUp() override {
    headless_kit::test::SetUp();
    fs::create_directories(base / "data" / "bgm");
    for (const char* name : {"title.wav", "stage.wav", "ramp.wav", "first.wav", "short.wav"})
      writeRampWav(base / "data" / "bgm" / name, 100);
    writeRampWav(base / "data" / "bgm" / "second.wav", 60);
  }
  void TearDown() override {
    // Sounds outlive their manager in the kit: silence this test's track so
    // it is not mixed into the next test's audio.
    if (manager) manager->stop();
  }

  CBGM& makeBgm() { return manager.emplace(base.string()); }
  std::string tablePathAt(int line) const {
    return (base / "data" / "bgm" / "define.txt").string() + ":" + std::to_string(line);
  }

  void useTable(const char* fixture) {
    fs::copy_file(fs::path(BRISEN_FIXTURES) / "bgm" / fixture, base / "data" / "bgm" / "define.txt",
                  fs::copy_options::overwrite_existing);
  }
  // Returns the play, stop and volume calls since the last clearing and then clears all records,
  // so each use sees just the calls made since the one before.
  std::vector<kit::headless::Record> soundRecords() {
    std::vector<kit::headless::Record> out;
    for (const auto& r : kit::headless::records())
      if (r.op == Op::PlaySound || r.op == Op::StopSound || r.op == Op::SoundVolume) out.push_back(r);
    kit::headless::clearRecords();
    return out;
  }

  scratch::folder folder;
  const fs::path base{folder.root().string()};
  std::optional<CBGM> manager;
};

TEST_F(BgmTest, TableEntriesPlayOnceOrLoop) {
  useTable("define.txt");
  CBGM& bgm = makeBgm();
  ASSERT_EQ(bgm.size(), 5u);
  ASSERT_NE(bgm.find("TITLE"), nullptr);
  EXPECT_EQ(bgm.find("TITLE")->playType, kit::kPlayOnce);
  EXPECT_EQ(bgm.find("STAGE")->playType, kit::kPlayLoop);
  EXPECT_EQ(bgm.find("RAMP")->playType, kit::kPlayLoop);
  EXPECT_EQ(bgm.find("title"), nullptr);  // exact names
  // No sound is loaded before its track is asked for.
  for (const char* name : {"TITLE", "STAGE", "RAMP", "GONE", "TWICE"}) EXPECT_FALSE(bgm.find(name)->loaded) << name;
  EXPECT_NE(bgm.trackSound("TITLE"), -1);
  EXPECT_EQ(bgm.trackSound("TITLE"), bgm.trackSound("TITLE"));  // loaded once
  EXPECT_TRUE(bgm.find("TITLE")->loaded);
  EXPECT_EQ(bgm.trackSound("GONE"), -1);
  EXPECT_EQ(bgm.trackSound("NOSUCH"), -1);
  EXPECT_EQ(bgm.current(), -1);
  EXPECT_EQ(bgm.volume(), 255);
}

int openDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A table of thousands of tracks holds no file open and loads no sound:
// only a track that plays opens its stream (once).
TEST_F(BgmTest, ThousandsOfTracksOpenOnlyWhatPlays) {
  std::string table;
  for (int i = 0; i < 10000; ++i) table += "ramp.wav,20,-1,T" + std::to_string(i) + "\n";
  scratch::writeFile((base / "data" / "bgm" / "define.txt").string(), table);
  const int before = openDescriptors();
  CBGM& bgm = makeBgm();
  ASSERT_EQ(bgm.size(), 10000u);
  EXPECT_EQ(openDescriptors(), before);
  bgm.play("T1");
  bgm.play("T9999");
  bgm.play("T1");
  EXPECT_EQ(openDescriptors(), before + 2);
  EXPECT_EQ(bgm.current(), bgm.trackSound("T1"));
  EXPECT_EQ(kit::getSoundLength(bgm.current()), 100);
}

TEST_F(BgmTest, PlayStopAndVolumeFollowTheCurrentTrack) {
  useTable("define.txt");
  CBGM& bgm = makeBgm();
  const int title = bgm.trackSound("TITLE");
  const int stage = bgm.trackSound("STAGE");
  kit::headless::clearRecords();

  bgm.play("TITLE");
  auto r = soundRecords();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].op, Op::StopSound);
  EXPECT_EQ(r[0].args[0], -1);
  EXPECT_EQ(r[1].op, Op::SoundVolume);
  EXPECT_EQ(r[1].args[0], title);
  EXPECT_EQ(r[1].args[1], 255);
  EXPECT_EQ(r[2].op, Op::PlaySound);
  EXPECT_EQ(r[2].args[0], title);
  EXPECT_EQ(r[2].args[1], kit::kPlayOnce);
  EXPECT_EQ(bgm.current(), title);

  bgm.play("TITLE");  // goes on, no restart
  bgm.play("NOSUCH");  // leaves it playing
  EXPECT_TRUE(soundRecords().empty());
  EXPECT_EQ(bgm.current(), title);

  bgm.setVolume(128);
  r = soundRecords();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].op, Op::SoundVolume);
  EXPECT_EQ(r[0].args[0], title);
  EXPECT_EQ(r[0].args[1], 128);

  bgm.play("STAGE");
  r = soundRecords();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].args[0], title);  // stopped
  EXPECT_EQ(r[1].args[1], 128);    // the next track plays at the new volume
  EXPECT_EQ(r[2].args[0], stage);
  EXPECT_EQ(r[2].args[1], kit::kPlayLoop);

  bgm.stop();
  r = soundRecords();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].op, Op::StopSound);
  EXPECT_EQ(r[0].args[0], stage);
  EXPECT_EQ(bgm.current(), -1);
  bgm.stop();
  bgm.setVolume(300);  // unchanged, nothing is current
  EXPECT_TRUE(soundRecords().empty());
  EXPECT_EQ(bgm.volume(), 300);

  bgm.play("STAGE");  // restarts from the start after stop
  r = soundRecords();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[2].op, Op::PlaySound);
  EXPECT_EQ(r[2].args[0], stage);
}

TEST_F(BgmTest, LaterLineOfANameWinsAndAFailedLoadStopsTheCurrentTrack) {
  useTable("define.txt");
  CBGM& bgm = makeBgm();
  const int title = bgm.trackSound("TITLE");
  EXPECT_EQ(kit::getSoundLength(bgm.trackSound("TWICE")), 60);  // second.wav
  bgm.play("TITLE");
  kit::headless::clearRecords();
  bgm.play("GONE");
  const auto r = soundRecords();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].op, Op::StopSound);
  EXPECT_EQ(r[0].args[0], title);
  EXPECT_EQ(bgm.current(), -1);
}

TEST_F(BgmTest, MissingTableGivesAnEmptyManager) {
  // No table was copied, and SetUp made the directory afresh, so define.txt does not exist here.
  CBGM& bgm = makeBgm();
  EXPECT_EQ(bgm.size(), 0u);
  kit::headless::clearRecords();
  bgm.play("TITLE");
  // An unknown name does not even issue the stop that a known one begins with.
  EXPECT_TRUE(soundRecords().empty());
}

TEST_F(BgmTest, LinesWithoutMeaningAreSkippedWithAMessage) {
  useTable("malformed.txt");
  ::testing::internal::CaptureStderr();
  // Built while stderr is captured, since the messages are printed as the table is read.
  CBGM& bgm = makeBgm();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(bgm.find("TITLE"), nullptr);
  EXPECT_EQ(bgm.find("SHORT"), nullptr);
  EXPECT_EQ(bgm.find("BADLOOP"), nullptr);
  EXPECT_EQ(bgm.find("BADWRAP"), nullptr);
  ASSERT_NE(bgm.find("SAMETEXT"), nullptr);  // equal texts are never read as numbers
  EXPECT_EQ(bgm.find("SAMETEXT")->playType, kit::kPlayOnce);
  ASSERT_NE(bgm.find("RAMP"), nullptr);  // extra fields are ignored
  // TITLE, SAMETEXT and RAMP remain; the three rejected names match the three messages below.
  EXPECT_EQ(bgm.size(), 3u);
  EXPECT_NE(err.find("define.txt:3:"), std::string::npos) << err;
  EXPECT_NE(err.find("define.txt:4:"), std::string::npos) << err;
  EXPECT_NE(err.find("define.txt:5:"), std::string::npos) << err;
  EXPECT_EQ(err.find("define.txt:2:"), std::string::npos) << err;  // a blank line says nothing
}

// Lines are whole lines, however long: a line over 255 bytes is one skipped
// line with one message, and no part of it becomes a track.
TEST_F(BgmTest, AnOverlongLineIsOneSkippedLine) {
  const std::string padding(300, 'x');
  scratch::writeFile((base / "data" / "bgm" / "define.txt").string(),
                     "title.wav,0,0,TITLE\r\n" + padding + ",0,0,TAIL\r\n" + "ramp.wav,20,50," + padding + "\r" +
                         std::string(1000, ',') + "ramp.wav,0,0,CUT\n" + "stage.wav,20,-1,STAGE");
  ::testing::internal::CaptureStderr();
  CBGM& bgm = makeBgm();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(bgm.size(), 2u);
  EXPECT_NE(bgm.find("TITLE"), nullptr);
  EXPECT_NE(bgm.find("STAGE"), nullptr);
  EXPECT_EQ(bgm.find("TAIL"), nullptr);
  EXPECT_EQ(bgm.find("CUT"), nullptr);
  const std::string tooLong = ": a music line holds at most 255 bytes; line skipped\n";
  EXPECT_EQ(err, tablePathAt(2) + tooLong + tablePathAt(3) + tooLong + tablePathAt(4) + tooLong) << err;
}

#if !defined(__SANITIZE_ADDRESS__)
// A table there is no memory to read: a line naming it, an empty table, no
// abort. (The address space is limited in a child process; the sanitizers
// reserve too much of it for such a limit.)
TEST_F(BgmTest, NoMemoryForTheTableIsALineNotAnAbort) {
  const fs::path table = base / "data" / "bgm" / "define.txt";
  scratch::writeFile(table.string(), "");
  fs::resize_file(table, uint64_t(200) << 20);  // sparse
  EXPECT_EXIT(
      {
        address_space::limitTo(64 << 20);
        CBGM& bgm = makeBgm();
        std::fprintf(stderr, "tracks %zu\n", bgm.size());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "define.txt[^\n]*no memory(.|\n)*tracks 0\n");
}
#endif

// The source sample index of every mixed frame of the left channel.
std::vector<int> mixedSampleIndices(size_t frames) {
  std::vector<int16_t> out(frames * 2);
  kit::headless::pullAudio(out.data(), frames);
  std::vector<int> indices;
  // Frames are interleaved stereo, so 2 * i is the left sample. It undoes the ramp: 2100 / 100 - 1
  // gives index 20, and silence gives -1. Rounding absorbs mixing errors smaller than 50.
  for (size_t i = 0; i < frames; ++i) indices.push_back(static_cast<int>(std::lround(out[2 * i] / 100.0)) - 1);
  return indices;
}

TEST_F(BgmTest, LoopingTracksWrapAtTheirPositionsInTheMixer) {
  useTable("define.txt");
  CBGM& bgm = makeBgm();
  bgm.play("RAMP");  // loop 20, wrap 50
  std::vector<int> expected;
  for (int n = 0; n < 50; ++n) expected.push_back(n);
  for (int k = 0; k < 3; ++k)
    for (int n = 20; n < 50; ++n) expected.push_back(n);
  // 50 frames and three passes of 30 make 140. The wrap position is exclusive: index 49 is
  // followed by 20, and index 50 is not heard.
  EXPECT_EQ(mixedSampleIndices(expected.size()), expected);

  // Also shows that RAMP is silenced, since two tracks mixed together would add up to wrong
  // indices. The 200 frames end partway through the second repeat, at index 39.
  bgm.play("STAGE");  // loop 20, wrap -1: the sound's end
  expected.clear();
  for (int n = 0; n < 100; ++n) expected.push_back(n);
  for (int n = 20; n < 100; ++n) expected.push_back(n);
  for (int n = 20; n < 40; ++n) expected.push_back(n);
  EXPECT_EQ(mixedSampleIndices(expected.size()), expected);

  bgm.play("TITLE");  // once: silence after its end
  expected.clear();
  for (int n = 0; n < 100; ++n) expected.push_back(n);
  for (int n = 0; n < 20; ++n) expected.push_back(-1);
  EXPECT_EQ(mixedSampleIndices(expected.size()), expected);
}

TEST_F(BgmTest, ScriptClassPlaysStopsAndSetsTheVolume) {
  useTable("define.txt");
  CBGM& bgm = makeBgm();
  const xtal::Value ref = script_class::reference(bgm);
  const xtal::Handle name = xtal::str("STAGE");
  script_class::call(ref, "play", {name.get()});
  EXPECT_EQ(bgm.current(), bgm.find("STAGE")->handle);
  script_class::call(ref, "setVolume", {xtal::Value::integer(64)});
  EXPECT_EQ(bgm.volume(), 64);
  script_class::call(ref, "stop");
  EXPECT_EQ(bgm.current(), -1);
  EXPECT_FALSE(xtal::hasPendingException());
}

}  // namespace
