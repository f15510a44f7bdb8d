// An actor type's table of named input commands: direction sequences with
// buttons, such as a special move entered on the pad. The table is read once
// from the type's "command.dat" (an XML archive of the serialization library)
// and never written by the engine; matchCommand (actor/command_matcher.h)
// tests its entries against a player's input history. The archive reader is
// in command.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/input.h"

class CCommand {
 public:
  // One step of a direction sequence, written for an actor that is not
  // turned: 0 no direction; a single direction requires it and neither
  // direction across it; any other value (diagonals, or anything with the top
  // bit 0x80000000 set) requires only its low 31 bits.
  enum commandType : uint32_t {};

  struct commandPreset {
    std::vector<commandType> command;      // oldest step first
    std::vector<CInput::buttonType> button;
    int32_t command_frame = 0;             // frames beyond the button window for the steps
    int32_t button_frame = 0;              // newest frames in which each button must be seen
    bool trigger = true;                   // each button must also be up in an older frame
  };

  // Exact, case-sensitive names; lookups take a string_view without copying.
  struct nameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using commandMap = std::unordered_map<std::string, commandPreset, nameHash, std::equal_to<>>;

  CCommand() = default;
  CCommand(const CCommand&) = default;
  CCommand& operator=(const CCommand&) = default;
  virtual ~CCommand() = default;

  commandMap command_map;
};

// Reads one table from the element "Command" of an XML archive into table
// (replacing its entries). On a malformed archive answers false with a
// message in *error and leaves table unchanged.
bool readCommandArchive(std::istream& in, CCommand& table, std::string* error);
bool readCommandArchive(const std::string& bytes, CCommand& table, std::string* error);

// Writes a table in the same form (the serialization library's own writer).
// The engine never writes command files; this serves tests and tools.
void writeCommandArchive(std::ostream& out, const CCommand& table);
