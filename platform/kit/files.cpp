// Archive-aware files: paths, disk reads, and the file handles of kit.h. A
// path is read from disk when the file is there, otherwise from the nearest
// enclosing archive (archive.cpp). Open files are read whole into memory,
// which also lets a wrongly keyed or damaged archive entry fail at open
// instead of half-way through a read; no whole-file read takes more than
// kMaxFileBytes.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/kit/internal.h"

namespace kit {
namespace {

std::mutex g_filesMutex;   // the handle table; the audio thread never uses it

struct OpenFile {
  std::vector<uint8_t> data;
  size_t pos = 0;
};
std::vector<std::unique_ptr<OpenFile>> g_files;   // handle = index + 1

bool readDisk(const std::string& path, std::vector<uint8_t>& out) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && st.st_size > kMaxFileBytes) {
    std::fprintf(stderr, "kit: %s: %lld bytes, more than the limit of %lld\n", path.c_str(),
                 static_cast<long long>(st.st_size), static_cast<long long>(kMaxFileBytes));
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = true;
  try {
    out.clear();
    uint8_t chunk[65536];
    size_t n;
    while (ok && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
      out.insert(out.end(), chunk, chunk + n);
      ok = out.size() <= static_cast<size_t>(kMaxFileBytes);   // grown since the stat
    }
    ok = ok && !std::ferror(f);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "kit: %s: no memory to read it\n", path.c_str());
    out = {};
    ok = false;
  }
  std::fclose(f);
  return ok;
}

OpenFile* lookup(int handle) {
  if (handle < 1 || static_cast<size_t>(handle) > g_files.size()) return nullptr;
  return g_files[handle - 1].get();
}

}  // namespace

namespace detail {
namespace {

bool isSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

bool hasHighBytes(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// Windows-style separators become '/', except a Shift-JIS trail byte 0x5C.
std::string normalise(const std::string& path) {
  std::string s = path;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (isSjisLead(c) && i + 1 < s.size()) { ++i; continue; }
    if (c == '\\') s[i] = '/';
  }
  return s;
}

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names under which a (Shift-JIS) path may exist: as given, and as
// UTF-8, the usual encoding of Linux file names.
std::vector<std::string> spellings(const std::string& path) {
  std::vector<std::string> out{path};
  if (hasHighBytes(path)) {
    std::string utf8 = sjisToUtf8(path);
    if (!utf8.empty() && utf8 != path) out.push_back(utf8);
  }
  return out;
}

std::string diskPath(const std::string& path) {
  for (const std::string& sp : spellings(normalise(path)))
    if (isRegularFile(sp)) return sp;
  return {};
}

bool readWholeFile(const std::string& path, std::vector<uint8_t>& out) {
  std::string p = normalise(path);
  for (const std::string& sp : spellings(p))
    if (isRegularFile(sp)) return readDisk(sp, out);
  return readArchived(p, out);
}

void closeAllFiles() {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  g_files.clear();
}

}  // namespace detail

void setArchiveExtension(const std::string& extension) { detail::settings().archiveExtension = extension; }

int fileOpen(const std::string& path) {
  auto file = std::make_unique<OpenFile>();
  if (!detail::readWholeFile(path, file->data)) return 0;
  std::lock_guard<std::mutex> lock(g_filesMutex);
  g_files.push_back(std::move(file));   // never reused: a stale handle fails
  return static_cast<int>(g_files.size());
}

int64_t fileSize(const std::string& path) {
  std::string p = detail::normalise(path);
  for (const std::string& sp : detail::spellings(p)) {
    struct stat st;
    if (::stat(sp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  }
  return detail::archivedSize(p);
}

int64_t fileRead(void* buffer, int64_t size, int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  OpenFile* f = lookup(handle);
  if (!f || size < 0 || (!buffer && size > 0)) return -1;
  size_t n = std::min<size_t>(static_cast<size_t>(size), f->data.size() - f->pos);
  if (n) std::memcpy(buffer, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<int64_t>(n);
}

namespace {
// The next line of an open file, without its break (LF, CR LF or CR); false
// at the end. The line is whole, however long.
bool nextLine(OpenFile& f, const uint8_t*& begin, size_t& length) {
  if (f.pos >= f.data.size()) return false;
  begin = f.data.data() + f.pos;
  const size_t rest = f.data.size() - f.pos;
  length = 0;
  while (length < rest && begin[length] != '\n' && begin[length] != '\r') ++length;
  f.pos += length;
  if (f.pos < f.data.size()) {
    const uint8_t lineBreak = f.data[f.pos++];
    if (lineBreak == '\r' && f.pos < f.data.size() && f.data[f.pos] == '\n') ++f.pos;
  }
  return true;
}
}  // namespace

int fileReadLine(char* buffer256, int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  OpenFile* f = lookup(handle);
  if (!f || !buffer256) return -1;
  const uint8_t* begin;
  size_t length;
  if (!nextLine(*f, begin, length)) {
    buffer256[0] = '\0';
    return -1;
  }
  const size_t kept = std::min<size_t>(length, 255);
  std::memcpy(buffer256, begin, kept);
  buffer256[kept] = '\0';
  return static_cast<int>(kept);
}

int64_t fileReadLine(std::string& line, int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  OpenFile* f = lookup(handle);
  const uint8_t* begin;
  size_t length;
  if (!f || !nextLine(*f, begin, length)) {
    line.clear();
    return -1;
  }
  line.assign(reinterpret_cast<const char*>(begin), length);
  return static_cast<int64_t>(length);
}

bool fileEof(int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  OpenFile* f = lookup(handle);
  return !f || f->pos >= f->data.size();
}

int fileClose(int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  if (!lookup(handle)) return -1;
  g_files[handle - 1].reset();
  return 0;
}

}  // namespace kit
