// Fuzz target: bytes as a linked peer would send them, cut into lines as the
// link's read loop does (at most 64 KiB a line, past it the link drops), each
// line read by the line parser and its key packets and resets applied to a
// key table while frames are played against it. Checks what the link relies
// on: every packet that reaches the table has a slot of 0 to 7, a key line
// written from a packet reads back as the same packet, a text is the line's
// bytes behind "s,", numbers are read exactly, and the table never leaves
// its ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/key_table.h"
#include "net/line_format.h"

namespace {

#define CHECK(condition)            \
  do {                              \
    if (!(condition)) std::abort(); \
  } while (0)

// The number form, read another way: sign, digits, leading zeros dropped,
// at most ten digits left, then the range.
bool referenceNumber(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  if (text.size() > 10) return false;
  int64_t wide = 0;
  for (char c : text) wide = wide * 10 + (c - '0');
  if (negative) wide = -wide;
  if (wide < INT32_MIN || wide > INT32_MAX) return false;
  value = int32_t(wide);
  return true;
}

void checkLine(std::string_view line, CKeyTable& table) {
  const lineProtocol::receivedLine received = lineProtocol::readLine(line);
  switch (received.kind) {
    case lineProtocol::lineKind::key: {
      CHECK(received.packet.slot >= 0 && received.packet.slot < CKeyTable::kSlots);
      std::string written;
      lineProtocol::writeKeyLine(written, received.packet.keys, received.packet.slot);
      CHECK(written.size() <= 17 && written.back() == '\n');
      const auto again = lineProtocol::readLine(std::string_view(written).substr(0, written.size() - 1));
      CHECK(again.kind == lineProtocol::lineKind::key);
      CHECK(again.packet.keys == received.packet.keys && again.packet.slot == received.packet.slot);
      table.push(received.packet);
      break;
    }
    case lineProtocol::lineKind::text:
      CHECK(line.substr(0, 2) == "s,");
      CHECK(received.text.data() == line.data() + 2 && received.text.size() == line.size() - 2);
      break;
    case lineProtocol::lineKind::startSync:
    case lineProtocol::lineKind::okSync: table.reset(); break;
    case lineProtocol::lineKind::none: break;
  }
  // Every field read as a number agrees with the independent reading.
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = line.find(',', begin);
    const std::string_view field = line.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
    int32_t mine = 0, reference = 0;
    const bool read = lineProtocol::readNumber(field, mine);
    CHECK(read == referenceNumber(field, reference));
    CHECK(!read || mine == reference);
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
}

// One frame against the table, as the input update plays it.
void playFrame(CKeyTable& table, int32_t word) {
  table.storeLocal(word);
  int32_t pair[2];
  const int32_t before = table.position();
  if (table.getKey(pair))
    CHECK(table.position() == (before + 1) % CKeyTable::kSlots);
  else
    CHECK(table.position() == before);
  CHECK(table.position() >= 0 && table.position() < CKeyTable::kSlots);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CKeyTable table;
  std::size_t start = 0;
  int32_t frame = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\n', start);
    const std::size_t length = (end == std::string_view::npos ? bytes.size() : end + 1) - start;
    // The read loop takes a line (with its line feed) of up to the limit; a
    // peer that sends more without a line feed loses the link.
    if (length > lineProtocol::kMaxLineBytes) break;
    if (end == std::string_view::npos) break;  // a partial line waits for more bytes
    checkLine(bytes.substr(start, end - start), table);
    playFrame(table, frame++);
    start = end + 1;
  }
  return 0;
}
