// actorPreset: one actor type, everything the actors of one kind share:
// their motions, their textures, their input-command table, their type
// script and a few settings. The library (library.h) owns one per type.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "actor/command.h"
#include "actor/script.h"
#include "platform/xtal/xtal.h"

// Maps keyed by exact text; lookups take a string_view without copying.
template <class T>
using nameMap = std::unordered_map<std::string, T, CCommand::nameHash, std::equal_to<>>;

struct actorPreset {
  // Motion name to its commands. Read from the preset file.
  nameMap<motionScript> motion_map;
  // Texture file name to the kit's graph handle (-1: failed to load). Filled
  // by the library's texture loading, not in the preset file.
  nameMap<int32_t> texture_map;
  // The type's input commands; empty without a command file.
  CCommand command_table;
  // The code object of the type's script, null while the type has none.
  xtal::Handle xtal_code{xtal::Value::null()};
  // Factor applied to an actor's own scale when it is drawn.
  double tex_scale = 1.0;
  // Every update of an actor of the type calls the script's "passive".
  bool xtal_passive = false;
  // Texture file names, relative to the type's "tex" folder, in file order.
  std::vector<std::string> texture_list;

  // Lookups for live actors; null when the type has no such motion.
  const motionScript* motion(std::string_view name) const {
    const auto it = motion_map.find(name);
    return it == motion_map.end() ? nullptr : &it->second;
  }
  // The graph handle of a texture name, or null when the type lists no such
  // texture.
  const int32_t* texture(std::string_view name) const {
    const auto it = texture_map.find(name);
    return it == texture_map.end() ? nullptr : &it->second;
  }
};
