// The settings file "config.dat" beside the executable: an XML file whose
// "CSettings" element says whether the game runs full screen and, there,
// with cinema bars.
#pragma once

#include <string>

// What "config.dat" asks for. Both default to false.
struct engineSettings {
  bool fullscreen = false;
  bool cinema = false;  // only meaningful in full-screen mode
};

// Reads the XML settings file at `path` from disk. A missing or malformed
// file, or a value that is not a boolean, leaves the affected settings at
// their defaults; nothing is reported. A failure part-way keeps what was
// read before it.
engineSettings readSettings(const std::string& path);
