// Fuzz target: the preset reader (the serialization library's XML reader
// behind the strict form check) over arbitrary bytes. A malformed file
// must answer false with a reason and leave the preset as it was; a file that
// reads holds a command in every list element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "actor/preset_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  actorPreset preset;
  preset.tex_scale = 7;
  preset.motion_map["kept"];
  const presetReadResult result = readPresetArchive(bytes, preset);
  if (!result.ok) {
    if (result.error.empty()) std::abort();  // a failure must say why
    if (preset.tex_scale != 7 || preset.motion_map.size() != 1 || !preset.motion_map.count("kept"))
      std::abort();  // a failed read changed the preset
    return 0;
  }
  for (const auto& [name, commands] : preset.motion_map)
    for (const auto& command : commands)
      if (!command) std::abort();
  return 0;
}
