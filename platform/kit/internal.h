// What the kit's parts share inside the library besides the backend
// interface: the settings and the active backend, the archive-aware byte
// reader, the sound mixer and the text conversion. Nothing outside
// platform/kit includes this file (the kit's own tests aside).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit.h"
#include "platform/kit/backend.h"

namespace kit::detail {

// The kit's singletons are made on first use and never destroyed: the
// engine shuts the kit down from an exit handler that runs after the
// exit-time destructors of statics made after it.
template <class T>
T& immortal() {
  static T* object = new T;
  return *object;
}

Settings& settings();
Backend& activeBackend();

// ---- files (files.cpp) ------------------------------------------------------
// The whole file, from disk or from the nearest enclosing archive; false
// when it is found nowhere, cannot be read or is over kMaxFileBytes.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& out);
// The name under which the path exists on disk, or empty when it is not there.
std::string diskPath(const std::string& path);
void closeAllFiles();
// Windows-style separators made '/' (a Shift-JIS trail byte 0x5C stays).
std::string normalise(const std::string& path);
bool isRegularFile(const std::string& path);
// The names under which a (Shift-JIS) path may exist: as given, and as
// UTF-8, the usual encoding of Linux file names.
std::vector<std::string> spellings(const std::string& path);

// ---- archives (archive.cpp) -------------------------------------------------
// For a normalised path found in its nearest enclosing archive: the size the
// archive's directory gives (no entry is read), or -1 when it is in none.
int64_t archivedSize(const std::string& path);
// The archived file read whole; false when it is in no archive, or (with a
// line on standard error) when it cannot be read or is over kMaxFileBytes.
bool readArchived(const std::string& path, std::vector<uint8_t>& out);

// ---- sound (mixer.cpp) ------------------------------------------------------
namespace audio {
constexpr int kRate = 44100;
void mix(int16_t* out, size_t frames);   // interleaved stereo
void releaseAll();
}  // namespace audio

// ---- text (sjis.cpp) --------------------------------------------------------
std::string sjisToUtf8(const std::string& sjis);

}  // namespace kit::detail
