// The link's wire format: text lines ended by one line feed, split at commas
// into fields, field 0 naming the kind of line. This file only reads and
// writes lines; it knows nothing of sockets or threads, so the fuzzer drives
// it with bytes exactly as a peer would send them.
//
//   "k,<keys>,<slot>"   a player's input word for a frame slot (0 to 7)
//   "s,<text>"          a script text: every byte behind "s,", commas included
//   "start_sync"        the peer asks to start lock-step synchronisation
//   "ok_sync"           the peer has started it
//
// A peer is not trusted: anything that does not read exactly as one of the
// four kinds is a line of no kind, which the link ignores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/key_table.h"

namespace lineProtocol {

// The longest line, line feed included, that the link takes from a peer. A
// peer that sends more bytes without a line feed has its link dropped, so
// the receive buffer never holds more than this.
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// The longest text sendString accepts: "s," and the line feed around it still
// fit in kMaxLineBytes, so the peer's engine takes the line.
constexpr std::size_t kMaxTextBytes = kMaxLineBytes - 3;

enum class lineKind { none, key, text, startSync, okSync };

struct receivedLine {
  lineKind kind = lineKind::none;
  inputPacket packet{};   // kind key: the word and its slot (0 to 7)
  std::string_view text;  // kind text: a view into the line given to readLine
};

// Reads one line, given without its line feed. Field 0 is compared exactly
// (a carriage return before the line feed stays part of the last field).
receivedLine readLine(std::string_view line);

// A number: an optional "-" or "+", then at least one decimal digit and
// nothing else, within the range of a signed 32-bit integer.
bool readNumber(std::string_view field, int32_t& value);

// Append one whole line, line feed included. Numbers are written with an
// optional minus sign and their digits only.
void writeKeyLine(std::string& out, int32_t keys, int32_t slot);
void writeTextLine(std::string& out, std::string_view text);

inline constexpr std::string_view kStartSyncLine = "start_sync\n";
inline constexpr std::string_view kOkSyncLine = "ok_sync\n";

}  // namespace lineProtocol
