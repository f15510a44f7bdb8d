// The sound-effect table: "data/se/define.txt", one "file,key" line per
// sound, every sound loaded whole into memory once, at start-up.
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <string>
#include <string_view>

#include "actor/library.h"
#include "platform/kit.h"

namespace {

// The longest line the table holds (the lines were read into 256 bytes).
constexpr std::size_t kLongestLine = 255;

std::string readWhole(int file) {
  std::string bytes;
  char chunk[4096];
  for (int64_t got; (got = kit::fileRead(chunk, sizeof chunk, file)) > 0;) bytes.append(chunk, std::size_t(got));
  return bytes;
}

}  // namespace

void CActorLibrary::loadSE() {
  // Every sound loaded from now on is held whole in memory; the mode stays.
  kit::setSoundLoadMode(kit::kSoundInMemory);
  const std::string base = boost::filesystem::current_path().string();
  const std::string tablePath = base + "/data/se/define.txt";
  const int file = kit::fileOpen(tablePath);
  if (file == 0) return;
  const std::string text = readWhole(file);
  kit::fileClose(file);

  std::string_view rest(text);
  for (int lineNumber = 1; !rest.empty(); ++lineNumber) {
    // A line ends at "\n", "\r\n" or "\r"; the last one may have no break.
    const std::size_t end = rest.find_first_of("\r\n");
    const std::string_view line = rest.substr(0, end);
    if (end == std::string_view::npos) {
      rest = {};
    } else {
      rest.remove_prefix(end + (rest.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    }
    if (line.empty()) continue;
    if (line.size() > kLongestLine) {
      std::fprintf(stderr, "%s:%d: a sound-effect line holds at most %zu bytes; line skipped\n", tablePath.c_str(),
                   lineNumber, kLongestLine);
      continue;
    }
    // Field 1 the sound file, field 2 the key, byte for byte (a space
    // after the comma belongs to the key); further fields are ignored.
    const std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
      std::fprintf(stderr, "%s:%d: a sound-effect line needs two fields (file,key); line skipped\n",
                   tablePath.c_str(), lineNumber);
      continue;
    }
    const std::string_view key = line.substr(comma + 1, line.find(',', comma + 1) - (comma + 1));
    const int sound = kit::loadSound(base + "/data/se/" + std::string(line.substr(0, comma)), 3);
    // A later line of the same key wins; the earlier sound stays loaded.
    se_map.insert_or_assign(std::string(key), sound);
  }
}
