// Reading an actor type's preset file ("code/preset.act"): an XML archive of
// the serialization library whose root element "Preset" holds the type's
// motions (lists of motion-script commands), its texture scale, its texture
// list and its passive flag. The engine never writes one.
//
// Before the library sees a file, its form is checked whole (archive_check.h):
// the library's reader trusts the class and object numbers in a file, and a
// file of another form could make it read through a bad pointer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "actor/preset.h"

struct presetReadResult {
  bool ok = false;
  // Why the file is not a preset (ok false).
  std::string error;
  // Things dropped from a file that was read (ok true): one line each.
  std::vector<std::string> notes;
};

// Reads the element "Preset" of the archive in bytes into preset's file
// fields (motion_map, tex_scale, texture_list, xtal_passive). A malformed
// file leaves preset unchanged. A list element holding the archive's null
// pointer is dropped from its motion, with a note.
presetReadResult readPresetArchive(std::string_view bytes, actorPreset& preset);
