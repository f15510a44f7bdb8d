#include "net/line_format.h"

#include <charconv>
#include <limits>

namespace lineProtocol {

namespace {

// Field `index` of the line (split at every comma), or false when the line
// has fewer fields.
bool field(std::string_view line, int index, std::string_view& out) {
  std::size_t begin = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t comma = line.find(',', begin);
    if (comma == std::string_view::npos) return false;
    begin = comma + 1;
  }
  const std::size_t end = line.find(',', begin);
  out = line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
  return true;
}

}  // namespace

bool readNumber(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  // Accumulated as a magnitude in 64 bits; stopping at the first value past
  // the range keeps any number of leading zeros or digits cheap and exact.
  constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return false;
  }
  if (!negative && magnitude == kLimit) return false;
  value = int32_t(negative ? -magnitude : magnitude);
  return true;
}

receivedLine readLine(std::string_view line) {
  receivedLine result;
  std::string_view kind;
  field(line, 0, kind);
  if (kind == "k") {
    std::string_view keys, slot;
    if (!field(line, 1, keys) || !field(line, 2, slot)) return result;
    inputPacket packet{};
    if (!readNumber(keys, packet.keys) || !readNumber(slot, packet.slot)) return result;
    if (packet.slot < 0 || packet.slot >= CKeyTable::kSlots) return result;
    result.kind = lineKind::key;
    result.packet = packet;
  } else if (kind == "s") {
    if (line.size() < 2) return result;  // the bare "s" has no text
    result.kind = lineKind::text;
    result.text = line.substr(2);
  } else if (kind == "start_sync") {
    result.kind = lineKind::startSync;
  } else if (kind == "ok_sync") {
    result.kind = lineKind::okSync;
  }
  return result;
}

namespace {

void appendNumber(std::string& out, int32_t value) {
  char digits[16];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace

void writeKeyLine(std::string& out, int32_t keys, int32_t slot) {
  out += "k,";
  appendNumber(out, keys);
  out += ',';
  appendNumber(out, slot);
  out += '\n';
}

void writeTextLine(std::string& out, std::string_view text) {
  out += "s,";
  out += text;
  out += '\n';
}

}  // namespace lineProtocol
