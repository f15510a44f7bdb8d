// The wire format read and written without sockets: what each kind of line
// becomes, the strict number form, and the bytes the engine writes.
#include "net/line_format.h"

#include <gtest/gtest.h>

namespace {

using lineProtocol::lineKind;
using lineProtocol::readLine;

// When pushes is false the keys and slot columns are filler, since the loop compares them only for
// accepted lines.
struct keyCase {
  const char* line;
  bool pushes;
  int32_t keys;
  int32_t slot;
};

// A number may carry one sign and leading zeros but no blanks, hex prefix or carriage return, and
// it must fit int32_t. A slot must lie in 0..7: "k,+5,7" reads as keys 5, slot 7, while "k,1,8" is
// refused. Fields behind the slot are ignored.
TEST(LineFormat, KeyLinesPushOnlyWellFormedNumbersAndSlots) {
  const keyCase cases[] = {
      {"k,16,3", true, 16, 3},
      {"k,16,3,extra,fields", true, 16, 3},
      {"k,-1,0", true, -1, 0},
      {"k,+5,7", true, 5, 7},
      {"k,007,07", true, 7, 7},
      {"k,-2147483648,1", true, INT32_MIN, 1},
      {"k,2147483647,1", true, INT32_MAX, 1},
      {"k,16", false, 0, 0},
      {"k,x,3", false, 0, 0},
      {"k,16,", false, 0, 0},
      {"k,,3", false, 0, 0},
      {"k,2147483648,1", false, 0, 0},
      {"k,-2147483649,1", false, 0, 0},
      {"k,99999999999999999999999999,1", false, 0, 0},
      {"k,1,8", false, 0, 0},
      {"k,1,-1", false, 0, 0},
      {"k, 1,2", false, 0, 0},
      {"k,1 ,2", false, 0, 0},
      {"k,-,2", false, 0, 0},
      {"k,+-1,2", false, 0, 0},
      {"k,0x10,2", false, 0, 0},
      {"k,1,2\r", false, 0, 0},
      {"K,1,2", false, 0, 0},
      {"k1,2", false, 0, 0},
  };
  for (const keyCase& c : cases) {
    const auto read = readLine(c.line);
    // Comparing two bools catches both a refused good line and an accepted bad one.
    EXPECT_EQ(read.kind == lineKind::key, c.pushes) << c.line;
    if (c.pushes && read.kind == lineKind::key) {
      EXPECT_EQ(read.packet.keys, c.keys) << c.line;
      EXPECT_EQ(read.packet.slot, c.slot) << c.line;
    }
  }
}

TEST(LineFormat, TextLinesCarryEverythingBehindTheirComma) {
  auto text = readLine("s,a,b,,c");
  ASSERT_EQ(text.kind, lineKind::text);
  EXPECT_EQ(text.text, "a,b,,c");
  text = readLine("s,");
  ASSERT_EQ(text.kind, lineKind::text);
  EXPECT_EQ(text.text, "");
  // The explicit length 5 keeps the embedded NUL; built from the bare literal, the view would end
  // after "s,".
  text = readLine(std::string_view("s,\0x\r", 5));
  ASSERT_EQ(text.kind, lineKind::text);
  EXPECT_EQ(text.text, std::string_view("\0x\r", 3));
  EXPECT_EQ(readLine("s").kind, lineKind::none);
  EXPECT_EQ(readLine("S,x").kind, lineKind::none);
  EXPECT_EQ(readLine("sx").kind, lineKind::none);
}

// The match covers the whole first field, so a comma may follow "ok_sync" but a space or carriage
// return may not.
TEST(LineFormat, SyncLinesAreComparedExactly) {
  EXPECT_EQ(readLine("start_sync").kind, lineKind::startSync);
  EXPECT_EQ(readLine("ok_sync").kind, lineKind::okSync);
  EXPECT_EQ(readLine("ok_sync,ignored").kind, lineKind::okSync);
  for (const char* other : {"start_sync\r", "ok_syncx", "ok_sync ", "Start_sync", "", ",", "start", "ok"})
    EXPECT_EQ(readLine(other).kind, lineKind::none) << other;
}

TEST(LineFormat, WrittenLinesUseTheShortestNumberForm) {
  std::string out;
  lineProtocol::writeKeyLine(out, 0x10, 3);
  EXPECT_EQ(out, "k,16,3\n");
  EXPECT_EQ(out.size(), 7u);
  out.clear();
  lineProtocol::writeKeyLine(out, int32_t(0x80000000u), 7);
  // No clear() before this call: the writer appends, so both lines must stand in the buffer.
  lineProtocol::writeKeyLine(out, 0, 0);
  EXPECT_EQ(out, "k,-2147483648,7\nk,0,0\n");
  out.clear();
  // The line feed is not escaped, so the peer will read this text as two lines.
  lineProtocol::writeTextLine(out, "a,b\nc");
  EXPECT_EQ(out, "s,a,b\nc\n");

  // What is written reads back the same.
  for (int32_t word : {0, 1, -1, INT32_MIN, INT32_MAX, 0x2000}) {
    out.clear();
    lineProtocol::writeKeyLine(out, word, 5);
    // readLine takes a line without its line feed, so the last byte is cut: the 7 bytes of
    // "k,16,3\n" would go in as 6.
    const auto read = readLine(std::string_view(out).substr(0, out.size() - 1));
    ASSERT_EQ(read.kind, lineKind::key);
    EXPECT_EQ(read.packet.keys, word);
    EXPECT_EQ(read.packet.slot, 5);
  }
}

}  // namespace
