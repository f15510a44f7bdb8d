// Archive-aware files: disk first, else the nearest enclosing "<folder>.dat"
// zip archive opened with the archive key.
#include <gtest/gtest.h>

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

TEST_F(ArchiveTest, WrongKeyCorruptOrMissingBehavesAsMissing) {
  const std::string boot = dir / "game/data/system/boot.txt";
  kit::setArchiveKey("wrong-key!!");
  EXPECT_EQ(kit::fileSize(boot), -1);
  EXPECT_EQ(kit::fileOpen(boot), 0);
  kit::setArchiveKey("testkey0123");
  EXPECT_EQ(kit::fileSize(dir / "game/data/system/nothing.txt"), -1);
  EXPECT_EQ(kit::fileOpen(dir / "nowhere/at/all.txt"), 0);

  // Damaged entry data under an intact directory: the checksum catches it.
  {
    std::fstream f(dir / "game/data.dat", std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), {});
    // Every local entry: its data starts after the 30-byte header, the name
    // and the extra field; flip two bytes past the 12-byte encryption header.
    auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
    for (size_t at = bytes.find("PK\x03\x04"); at != std::string::npos; at = bytes.find("PK\x03\x04", at + 4)) {
      size_t data = at + 30 + u16(at + 26) + u16(at + 28);
      if (u16(at + 18) == 0) continue;   // a folder entry
      bytes[data + 13] = static_cast<char>(bytes[data + 13] ^ 0x5A);
      bytes[data + 14] = static_cast<char>(bytes[data + 14] ^ 0x5A);
    }
    f.seekp(0);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  EXPECT_EQ(kit::fileSize(boot), -1);
  EXPECT_EQ(kit::fileOpen(dir / "game/data/maps/a.txt"), 0);

  // Not a zip archive at all.
  kittest::writeText(dir / "game/data.dat", "PK\x03\x04 this is not a zip archive");
  EXPECT_EQ(kit::fileSize(boot), -1);
  EXPECT_EQ(kit::fileOpen(boot), 0);
}

TEST(FileHandles, LongLinesComeInPiecesAndBadHandlesFail) {
  kittest::ScratchDir dir;
  kittest::writeText(dir / "long.txt", std::string(300, 'x') + "\nend");
  int h = kit::fileOpen(dir / "long.txt");
  char line[256];
  EXPECT_EQ(kit::fileReadLine(line, h), 255);
  EXPECT_EQ(kit::fileReadLine(line, h), 45);
  EXPECT_EQ(kit::fileReadLine(line, h), 3);
  EXPECT_STREQ(line, "end");
  kit::fileClose(h);
  char buf[4];
  EXPECT_EQ(kit::fileRead(buf, 4, 12345), -1);
  EXPECT_EQ(kit::fileReadLine(line, 0), -1);
  EXPECT_TRUE(kit::fileEof(777));
}

}  // namespace
