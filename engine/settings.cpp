// readSettings (engine/settings.h): the settings file, bounded before it is
// parsed.
#include "engine/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cerrno>
#include <cstdio>
#include <new>
#include <sstream>

namespace {

// Reads the file at `path` into `bytes`. False when there is nothing to read
// (missing, unreadable) or when it is not a sane settings file; `problem`
// then says why for the latter (empty for the former, which is not
// reported).
bool readSettingsFile(const std::string& path, std::string& bytes, std::string& problem) {
  // Opened without blocking, and examined through the descriptor: a FIFO
  // never holds up start-up, and the file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && !S_ISREG(st.st_mode)) {
    problem = "not a regular file";
    ok = false;
  } else if (ok && st.st_size > kMaxSettingsBytes) {
    problem = std::to_string(st.st_size) + " bytes, more than the limit of " + std::to_string(kMaxSettingsBytes);
    ok = false;
  }
  // Read in pieces up to one byte past the limit, in case the file grew
  // since fstat.
  char chunk[16384];
  while (ok && bytes.size() <= size_t(kMaxSettingsBytes)) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes.append(chunk, size_t(n));
  }
  if (ok && bytes.size() > size_t(kMaxSettingsBytes)) {
    problem = "more than the limit of " + std::to_string(kMaxSettingsBytes) + " bytes";
    ok = false;
  }
  ::close(fd);
  return ok;
}

bool startsWith(std::string_view text, size_t at, std::string_view prefix) {
  return text.compare(at, prefix.size(), prefix) == 0;
}

}  // namespace

int xmlElementDepth(std::string_view xml, int limit) {
  int depth = 0, deepest = 0;
  size_t at = 0;
  const auto skipPast = [&](std::string_view end, size_t from) {
    const size_t found = xml.find(end, from);
    return found == std::string_view::npos ? xml.size() : found + end.size();
  };
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    if (startsWith(xml, at, "<!--")) {
      at = skipPast("-->", at + 4);
    } else if (startsWith(xml, at, "<![CDATA[")) {
      at = skipPast("]]>", at + 9);
    } else if (startsWith(xml, at, "<?")) {
      at = skipPast("?>", at + 2);
    } else if (startsWith(xml, at, "<!")) {
      // A declaration; one with an internal subset ends after its ']'.
      size_t end = at + 2;
      int brackets = 0;
      while (end < xml.size() && (xml[end] != '>' || brackets > 0)) {
        if (xml[end] == '[') ++brackets;
        if (xml[end] == ']' && brackets > 0) --brackets;
        ++end;
      }
      at = end + 1;
    } else if (startsWith(xml, at, "</")) {
      depth = std::max(0, depth - 1);
      at = skipPast(">", at + 2);
    } else {
      // A start tag: to its '>' outside quoted attribute values.
      size_t end = at + 1;
      char quote = 0;
      for (; end < xml.size(); ++end) {
        const char c = xml[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      const bool selfClosing = end < xml.size() && xml[end - 1] == '/';
      if (!selfClosing && ++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
      at = end + 1;
    }
  }
  return deepest;
}

engineSettings readSettings(const std::string& path) {
  engineSettings settings;
  std::string bytes, problem;
  bool read = false;
  try {
    read = readSettingsFile(path, bytes, problem);
  } catch (const std::bad_alloc&) {
    problem = "no memory to read it";
  }
  if (read && xmlElementDepth(bytes, kMaxSettingsDepth) > kMaxSettingsDepth)
    problem = "elements nested more than " + std::to_string(kMaxSettingsDepth) + " deep";
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s; the default settings apply\n", path.c_str(), problem.c_str());
    return settings;
  }
  if (!read) return settings;
  // One block: the first failure ends it and keeps what was read before.
  try {
    std::istringstream in(bytes);
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(in, tree);
    if (auto v = tree.get_optional<bool>("CSettings.fullscreen")) settings.fullscreen = *v;
    if (auto v = tree.get_optional<bool>("CSettings.cinema")) settings.cinema = *v;
  } catch (...) {
  }
  return settings;
}
