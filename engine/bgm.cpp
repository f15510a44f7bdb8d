// CBGM (engine/bgm.h): reading the music table and playing its tracks.
#include "engine/bgm.h"

#include <boost/filesystem/operations.hpp>
#include <charconv>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/kit.h"

namespace {

// The longest line the table holds (lines were read into 256 bytes).
constexpr std::size_t kLongestLine = 255;

// The whole text must be one number: "12x", "+5", " 5" and values beyond 64 bits all answer false.
bool parseInteger(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

// Empty fields are kept, so "a,,b" gives three. The views point into the caller's line buffer and
// last only until it is overwritten.
std::vector<std::string_view> splitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(line.substr(start));
      return fields;
    }
    fields.push_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

}  // namespace

CBGM::CBGM() : CBGM(boost::filesystem::current_path().string()) {}

CBGM::CBGM(const std::string& baseDir) : baseDir_(baseDir), tablePath_(baseDir + "/data/bgm/define.txt") {
  readTable();
}

void CBGM::readTable() {
  // Every sound loaded from now on plays from its file; the mode stays set.
  kit::setSoundLoadMode(kit::kSoundStreamed);
  int file = 0;
  try {
    file = kit::fileOpen(tablePath_);
    if (file == 0) return;
    // The kit's lines are whole lines, however long.
    std::string line;
    for (int lineNumber = 1; kit::fileReadLine(line, file) >= 0; ++lineNumber) {
      if (line.size() > kLongestLine) {
        std::fprintf(stderr, "%s:%d: a music line holds at most %zu bytes; line skipped\n", tablePath_.c_str(),
                     lineNumber, kLongestLine);
        continue;
      }
      addLine(line, lineNumber);
    }
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: no memory for the music table; the tracks read so far are kept\n", tablePath_.c_str());
  }
  if (file != 0) kit::fileClose(file);
}

void CBGM::addLine(std::string_view line, int lineNumber) {
  if (line.empty()) return;
  const std::vector<std::string_view> fields = splitFields(line);
  // A line the table gives no meaning is skipped, so no track is made that
  // could never be played.
  if (fields.size() < 4) {
    std::fprintf(stderr, "%s:%d: a music line needs four fields (file,loop,wrap,name); line skipped\n",
                 tablePath_.c_str(), lineNumber);
    return;
  }
  bgmEntry entry;
  entry.file = fields[0];
  if (fields[1] == fields[2]) {
    entry.playType = kit::kPlayOnce;
  } else if (parseInteger(fields[1], entry.loop) && parseInteger(fields[2], entry.wrap)) {
    entry.playType = kit::kPlayLoop;
  } else {
    std::fprintf(stderr, "%s:%d: the loop and wrap positions must be decimal integers; line skipped\n",
                 tablePath_.c_str(), lineNumber);
    return;
  }
  // A later line of the same name replaces the entry (an earlier entry's
  // sound, if it was ever played, stays loaded, unreachable).
  table_.insert_or_assign(std::string(fields[3]), std::move(entry));
}

int32_t CBGM::load(bgmEntry& entry) {
  if (entry.loaded) return entry.handle;
  entry.loaded = true;
  // Streamed, as every music track is, whatever else was loaded meanwhile.
  kit::setSoundLoadMode(kit::kSoundStreamed);
  entry.handle = kit::loadSound(baseDir_ + "/data/bgm/" + entry.file, 3);
  if (entry.playType == kit::kPlayLoop) {
    kit::setSoundLoopPosition(entry.handle, entry.loop);
    const int64_t wrap = entry.wrap == -1 ? kit::getSoundLength(entry.handle) : entry.wrap;
    kit::setSoundWrapPosition(entry.handle, wrap);
  }
  return entry.handle;
}

const CBGM::bgmEntry* CBGM::find(const std::string& name) const {
  const auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

int32_t CBGM::trackSound(const std::string& name) {
  const auto it = table_.find(name);
  return it == table_.end() ? -1 : load(it->second);
}

void CBGM::play(const std::string& name) {
  const auto it = table_.find(name);
  if (it == table_.end()) return;
  const int32_t handle = load(it->second);
  if (handle == current_) return;  // goes on without restarting
  kit::stopSound(current_);
  kit::setSoundVolume(handle, volume_);
  kit::playSound(handle, it->second.playType);
  current_ = handle;
}

void CBGM::stop() {
  if (current_ != -1) kit::stopSound(current_);
  // Forgetting the handle also lets play start the same track again.
  current_ = -1;
}

void CBGM::setVolume(int32_t v) {
  volume_ = v;
  if (current_ != -1) kit::setSoundVolume(current_, v);
}
