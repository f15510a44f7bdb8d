// Reading an actor type's preset file ("code/preset.act"): an XML archive of
// boost's serialization library whose root element "Preset" holds the type's
// motions (lists of motion-script commands), its texture scale, its texture
// list and its passive flag. The engine never writes one.
//
// The file is read by the library's XML input archive, through the
// serialize functions of the command classes and of the preset
// (preset_archive.cpp). The library's reader trusts the numbers a file gives
// it, so a file reaches it only after the form check (preset_check.h) has
// found it to be exactly of the form the library writes, whichever library
// version wrote it; the check's message says what is wrong with a file that
// is not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "actor/preset.h"

struct presetReadResult {
  bool ok = false;
  // Why the file is not a preset (ok false), with its line.
  std::string error;
  // Things dropped from a file that was read (ok true): one line each.
  std::vector<std::string> notes;
};

// Reads the element "Preset" of the archive in bytes into preset's file
// fields (motion_map, tex_scale, texture_list, xtal_passive). A malformed
// file leaves preset unchanged. A list element holding the archive's null
// pointer is dropped from its motion, with a note.
presetReadResult readPresetArchive(std::string_view bytes, actorPreset& preset);
