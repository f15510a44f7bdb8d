// Fuzz target: the command-table reader (an XML archive of the serialization
// library) over arbitrary bytes. A malformed archive must answer false with a
// message and leave the table as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "actor/command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CCommand table;
  CCommand::commandPreset kept;
  kept.command_frame = 7;
  table.command_map["kept"] = kept;
  std::string error;
  if (readCommandArchive(bytes, table, &error)) return 0;
  if (error.empty()) std::abort();   // a failure must say why
  const auto it = table.command_map.find("kept");
  if (table.command_map.size() != 1 || it == table.command_map.end() || it->second.command_frame != 7)
    std::abort();                     // a failed read changed the table
  return 0;
}
