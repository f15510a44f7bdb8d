// Archive-aware files: disk first, else the nearest enclosing "<folder>.dat"
// zip archive opened with the archive key.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/kit.h"
#include "tests/kit/helpers.h"
#include "tests/support/kit_fixtures.h"

namespace {

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::setArchiveExtension("dat");
    kit::setArchiveKey("testkey0123");
    // game/data/system/boot.txt and game/data/maps/a.txt go into game/data.dat,
    // made from inside the folder (entries "system/boot.txt", ...).
    kittest::writeText(dir / "src/system/boot.txt", "first line\r\nsecond\n\nlast without break");
    kittest::writeText(dir / "src/maps/a.txt", "archived");
    std::filesystem::create_directories(dir / "game");
    ASSERT_TRUE(kit_fixtures::zipFolder(dir / "src", "../game/data.dat", "testkey0123"));
  }
  void TearDown() override { kit::setArchiveKey(""); }
  std::string readAll(int handle) {
    std::string out;
    char buf[64];
    int64_t n;
    while ((n = kit::fileRead(buf, sizeof buf, handle)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  kittest::ScratchDir dir;
};

TEST_F(ArchiveTest, ReadsFilesLinesAndSizesFromTheArchive) {
  const std::string boot = dir / "game/data/system/boot.txt";
  EXPECT_EQ(kit::fileSize(boot), 38);
  int h = kit::fileOpen(boot);
  ASSERT_NE(h, 0);
  char line[256];
  const char* expected[] = {"first line", "second", "", "last without break"};
  for (const char* want : expected) {
    EXPECT_FALSE(kit::fileEof(h));
    ASSERT_EQ(kit::fileReadLine(line, h), static_cast<int>(std::strlen(want)));
    EXPECT_STREQ(line, want);
  }
  EXPECT_TRUE(kit::fileEof(h));
  EXPECT_EQ(kit::fileReadLine(line, h), -1);
  EXPECT_EQ(kit::fileClose(h), 0);
  EXPECT_EQ(kit::fileClose(h), -1);

  // Windows separators name the same file.
  h = kit::fileOpen(dir / "game\\data\\maps\\a.txt");
  ASSERT_NE(h, 0);
  EXPECT_EQ(readAll(h), "archived");
  kit::fileClose(h);
}

TEST_F(ArchiveTest, DiskWinsOverTheArchive) {
  kittest::writeText(dir / "game/data/maps/a.txt", "on disk!");
  EXPECT_EQ(kit::fileSize(dir / "game/data/maps/a.txt"), 8);
  int h = kit::fileOpen(dir / "game/data/maps/a.txt");
  EXPECT_EQ(readAll(h), "on disk!");
  kit::fileClose(h);
}

TEST_F(ArchiveTest, NearestArchiveOnlyAndEntriesPrefixedByTheFolderName) {
  // game/data/maps.dat, made beside the folder ("maps/b.txt"), is nearer
  // than data.dat for game/data/maps/...: a.txt (only in data.dat) is missing.
  kittest::writeText(dir / "other/maps/b.txt", "bee");
  std::filesystem::create_directories(dir / "game/data");
  ASSERT_TRUE(kit_fixtures::zipFolder(dir / "other", "../game/data/maps.dat", "testkey0123", "maps"));
  EXPECT_EQ(kit::fileSize(dir / "game/data/maps/b.txt"), 3);
  EXPECT_EQ(kit::fileSize(dir / "game/data/maps/a.txt"), -1);
  EXPECT_EQ(kit::fileOpen(dir / "game/data/maps/a.txt"), 0);
  EXPECT_EQ(kit::fileSize(dir / "game/data/system/boot.txt"), 38);
}

// The archive's bytes, to be damaged by a test.
std::string readBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
uint32_t u16(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

// Flips two bytes of every entry's data past its 12-byte encryption header,
// leaving the directory intact.
std::string damageEntries(std::string bytes) {
  for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
    const size_t data = at + 30 + u16(bytes, at + 26) + u16(bytes, at + 28);
    if (u16(bytes, at + 18) == 0) continue;   // a folder entry
    bytes[data + 13] = static_cast<char>(bytes[data + 13] ^ 0x5A);
    bytes[data + 14] = static_cast<char>(bytes[data + 14] ^ 0x5A);
  }
  return bytes;
}

// Makes the central directory claim `size` bytes for the entry `name`.
std::string claimSize(std::string bytes, const std::string& name, uint32_t size) {
  for (size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    if (bytes.compare(at + 46, u16(bytes, at + 28), name) != 0) continue;
    for (int i = 0; i < 4; ++i) bytes[at + 24 + i] = static_cast<char>(size >> (8 * i) & 0xFF);
  }
  return bytes;
}

TEST_F(ArchiveTest, DamagedArchivesAndEntriesFailWithOneLineNamingThem) {
  const std::string intact = readBytes(dir / "game/data.dat");
  struct Case {
    const char* what;
    std::string bytes;
    const char* key;
    int64_t size;          // what fileSize gives
    const char* message;   // in the line on standard error, after the archive's name
  } cases[] = {
      {"wrong key", intact, "wrong-key!!", 38, ": system/boot.txt: "},
      {"no key", intact, "", 38, ": system/boot.txt: encrypted, and no archive key is set"},
      {"damaged entry", damageEntries(intact), "testkey0123", 38, ": system/boot.txt: "},
      {"not a zip archive", "PK\x03\x04 this is not a zip archive", "testkey0123", -1, ": not a readable zip archive ("},
      {"truncated", intact.substr(0, intact.size() / 2), "testkey0123", -1, ": not a readable zip archive ("},
      {"directory claims 3.75 GiB", claimSize(intact, "system/boot.txt", 0xF0000000u), "testkey0123", 0xF0000000LL,
       ": system/boot.txt: 4026531840 bytes, more than the limit of 268435456"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case in a game folder of its own: a fault is reported once.
    const std::string game = dir / ("case" + std::to_string(n++));
    kittest::writeText(game + "/data.dat", c.bytes);
    kit::setArchiveKey(c.key);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kit::fileSize(game + "/data/system/boot.txt"), c.size);
    EXPECT_EQ(kit::fileOpen(game + "/data/system/boot.txt"), 0);
    EXPECT_EQ(kit::fileOpen(game + "/data/system/boot.txt"), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("kit: " + game + "/data.dat" + c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // The wrong key is named as the fault, or found by the checksum.
  kit::setArchiveKey("wrong-key!!");
  ::testing::internal::CaptureStderr();
  kit::fileOpen(dir / "game/data/maps/a.txt");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("key"), std::string::npos);

  // A file found nowhere is no fault: no word.
  kit::setArchiveKey("testkey0123");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kit::fileSize(dir / "game/data/system/nothing.txt"), -1);
  EXPECT_EQ(kit::fileOpen(dir / "game/data/system/nothing.txt"), 0);
  EXPECT_EQ(kit::fileOpen(dir / "nowhere/at/all.txt"), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FileLimits, AFileOverTheLimitIsRefusedBeforeItIsRead) {
  kittest::ScratchDir dir;
  const std::string big = dir / "big.bin";
  kittest::writeText(big, "");
  std::filesystem::resize_file(big, kit::kMaxFileBytes + 1);   // sparse: nothing is written
  EXPECT_EQ(kit::fileSize(big), kit::kMaxFileBytes + 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(kit::fileOpen(big), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "kit: " + big + ": 268435457 bytes, more than the limit of 268435456\n");
}

TEST(FileHandles, LinesAreWholeHoweverLongAndBadHandlesFail) {
  kittest::ScratchDir dir;
  const std::string longLine(100000, 'x');
  kittest::writeText(dir / "long.txt", std::string(300, 'y') + "\n" + longLine + "\r\nmac\rend");
  int h = kit::fileOpen(dir / "long.txt");
  char line[256];
  // The buffer form: a line's first 255 bytes; the rest is no line of its own.
  EXPECT_EQ(kit::fileReadLine(line, h), 255);
  EXPECT_EQ(std::string(line), std::string(255, 'y'));
  std::string whole;
  EXPECT_EQ(kit::fileReadLine(whole, h), 100000);
  EXPECT_EQ(whole, longLine);
  EXPECT_EQ(kit::fileReadLine(whole, h), 3);
  EXPECT_EQ(whole, "mac");
  EXPECT_EQ(kit::fileReadLine(line, h), 3);
  EXPECT_STREQ(line, "end");
  EXPECT_EQ(kit::fileReadLine(whole, h), -1);
  EXPECT_EQ(kit::fileReadLine(line, h), -1);
  kit::fileClose(h);
  char buf[4];
  EXPECT_EQ(kit::fileRead(buf, 4, 12345), -1);
  EXPECT_EQ(kit::fileReadLine(line, 0), -1);
  EXPECT_EQ(kit::fileReadLine(whole, 0), -1);
  EXPECT_TRUE(kit::fileEof(777));
}

}  // namespace
