// CBGM (engine/bgm.h): reading the music table and playing its tracks.
#include "engine/bgm.h"

#include <boost/filesystem/operations.hpp>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/kit.h"

namespace {

bool parseInteger(std::string_view text, int64_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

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

CBGM::CBGM(const std::string& baseDir) { readTable(baseDir); }

void CBGM::readTable(const std::string& baseDir) {
  // Every sound loaded from now on plays from its file; the mode stays set.
  kit::setSoundLoadMode(kit::kSoundStreamed);
  const std::string tablePath = baseDir + "/data/bgm/define.txt";
  const int file = kit::fileOpen(tablePath);
  if (file == 0) return;
  char buffer[256];
  int lineNumber = 0;
  while (!kit::fileEof(file)) {
    const int length = kit::fileReadLine(buffer, file);
    if (length < 0) break;
    ++lineNumber;
    std::string_view line(buffer, static_cast<std::size_t>(length));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::vector<std::string_view> fields = splitFields(line);
    // A line the table gives no meaning is skipped before its sound loads,
    // so nothing is loaded that could never be played.
    if (fields.size() < 4) {
      std::fprintf(stderr, "%s:%d: a music line needs four fields (file,loop,wrap,name); line skipped\n",
                   tablePath.c_str(), lineNumber);
      continue;
    }
    const bool once = fields[1] == fields[2];
    int64_t loop = 0;
    int64_t wrap = 0;
    if (!once && (!parseInteger(fields[1], loop) || !parseInteger(fields[2], wrap))) {
      std::fprintf(stderr, "%s:%d: the loop and wrap positions must be decimal integers; line skipped\n",
                   tablePath.c_str(), lineNumber);
      continue;
    }
    bgmEntry entry;
    entry.handle = kit::loadSound(baseDir + "/data/bgm/" + std::string(fields[0]), 3);
    if (once) {
      entry.playType = kit::kPlayOnce;
    } else {
      kit::setSoundLoopPosition(entry.handle, loop);
      if (wrap == -1) wrap = kit::getSoundLength(entry.handle);
      kit::setSoundWrapPosition(entry.handle, wrap);
      entry.playType = kit::kPlayLoop;
    }
    // A later line of the same name replaces the entry; its earlier sound
    // stays loaded, unreachable.
    table_[std::string(fields[3])] = entry;
  }
  kit::fileClose(file);
}

const CBGM::bgmEntry* CBGM::find(const std::string& name) const {
  const auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

void CBGM::play(const std::string& name) {
  const bgmEntry* entry = find(name);
  if (!entry) return;
  if (entry->handle == current_) return;  // goes on without restarting
  kit::stopSound(current_);
  kit::setSoundVolume(entry->handle, volume_);
  kit::playSound(entry->handle, entry->playType);
  current_ = entry->handle;
}

void CBGM::stop() {
  if (current_ != -1) kit::stopSound(current_);
  current_ = -1;
}

void CBGM::setVolume(int32_t v) {
  volume_ = v;
  if (current_ != -1) kit::setSoundVolume(current_, v);
}
