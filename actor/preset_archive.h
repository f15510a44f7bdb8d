// Reading an actor type's preset file ("code/preset.act"): an XML archive of
// boost's serialization library whose root element "Preset" holds the type's
// motions (lists of motion-script commands), its texture scale, its texture
// list and its passive flag. The engine never writes one.
//
// The file is read here, by a strict reader of exactly the form the library
// writes (whichever library version wrote it; the archive version in the
// header decides only whether collections carry "item_version"), rather than
// by the library's own XML reader: that one trusts the class and object
// numbers a file gives it, so a file of another form could make it use the
// wrong loader or hand out an object of the wrong type, and it reads its
// input one character at a time through the stream, several times slower
// than the load of a game's types may take. This reader numbers classes and
// tracked objects as the library does and refuses any file whose numbers are
// out of step; every collection's count is trusted only as far as items
// follow.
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
