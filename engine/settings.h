// The settings file "config.dat" beside the executable: an XML file whose
// "CSettings" element says whether the game runs full screen and, there,
// with cinema bars.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What "config.dat" asks for. Both default to false.
struct engineSettings {
  bool fullscreen = false;
  bool cinema = false;  // only meaningful in full-screen mode
};

// The settings file is a handful of elements: anything beyond these limits is
// not a settings file, and is refused before the XML reader (which recurses
// once per nesting level) sees it.
inline constexpr int64_t kMaxSettingsBytes = int64_t(1) << 20;
inline constexpr int kMaxSettingsDepth = 64;

// Reads the XML settings file at `path` from disk. A missing or malformed
// file, or a value that is not a boolean, leaves the affected settings at
// their defaults; nothing is reported. A failure part-way keeps what was
// read before it. Something at `path` that is not a regular file (a FIFO, a
// device, a folder), a file larger than kMaxSettingsBytes, or elements
// nested deeper than kMaxSettingsDepth counts as broken: the defaults apply,
// with one line on standard error naming the file and what is wrong.
engineSettings readSettings(const std::string& path);

// The deepest element nesting of the XML text, as far as it is deeper than
// `limit` (the scan stops at limit + 1). Comments, CDATA sections,
// processing instructions and declarations do not nest; quoted attribute
// values may hold '>'. Malformed text is scanned all the same, never
// counting less nesting than an XML reader would build.
int xmlElementDepth(std::string_view xml, int limit);
