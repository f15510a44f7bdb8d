// Archive-aware files. A path is read from disk when the file is there;
// otherwise from the nearest enclosing folder X for which "X.<extension>"
// exists, a zip archive read with the archive key as its password. Open
// files are read whole into memory, which also lets a wrongly keyed or
// damaged archive entry fail at open (the entry's checksum is verified)
// instead of half-way through a read.
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/kit/internal.h"

namespace kit {
namespace {

std::string g_key;
std::mutex g_filesMutex;   // the handle table; the audio thread never uses it

struct OpenFile {
  std::vector<uint8_t> data;
  size_t pos = 0;
};
std::vector<std::unique_ptr<OpenFile>> g_files;   // handle = index + 1

bool isSjisLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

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

bool hasHighBytes(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

// The names under which a (Shift-JIS) path may exist: as given, and as
// UTF-8, the usual encoding of Linux file names.
std::vector<std::string> spellings(const std::string& path) {
  std::vector<std::string> out{path};
  if (hasHighBytes(path)) {
    std::string utf8 = detail::sjisToUtf8(path);
    if (!utf8.empty() && utf8 != path) out.push_back(utf8);
  }
  return out;
}

bool readDisk(const std::string& path, std::vector<uint8_t>& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// Reads one entry whole; false for a missing entry, a wrong key or damage.
bool readEntry(zip_t* za, const std::string& name, std::vector<uint8_t>& out) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(za, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return false;
  // An entry the library cannot decode is refused before it is opened: the
  // library's failing open of such an entry leaks what it set up.
  if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0)) return false;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(st.encryption_method, 0))
    return false;
  zip_file_t* zf = zip_fopen(za, name.c_str(), 0);
  if (!zf) return false;
  // The size is the archive's claim: the buffer grows only by bytes that
  // actually decompress, so a damaged header cannot make it allocate
  // gigabytes up front.
  out.clear();
  out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(st.size, 1 << 20)));
  uint8_t chunk[65536];
  zip_uint64_t got = 0;
  bool ok = true;
  while (got < st.size) {
    zip_int64_t n = zip_fread(zf, chunk, std::min<zip_uint64_t>(sizeof chunk, st.size - got));
    if (n <= 0) { ok = false; break; }
    out.insert(out.end(), chunk, chunk + n);
    got += static_cast<zip_uint64_t>(n);
  }
  // The checksum is checked when the entry's end is reached.
  uint8_t extra;
  if (ok && zip_fread(zf, &extra, 1) != 0) ok = false;
  zip_fclose(zf);
  return ok;
}

bool readFromArchive(const std::string& archive, const std::string& folderName,
                     const std::string& inner, std::vector<uint8_t>& out) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  if (!za) return false;
  if (!g_key.empty()) zip_set_default_password(za, g_key.c_str());
  bool ok = false;
  // Archives made inside the folder hold "inner"; archives made beside it
  // ("zip -r data.dat data") hold "data/inner".
  for (const std::string& sp : spellings(inner)) {
    if (readEntry(za, sp, out) || readEntry(za, folderName + "/" + sp, out)) { ok = true; break; }
  }
  zip_discard(za);
  return ok;
}

bool readArchived(const std::string& path, std::vector<uint8_t>& out) {
  // Components of the path; a leading '/' stays with the first folder.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  for (size_t i = parts.size() - 1; i >= 1; --i) {
    const std::string& folderName = parts[i - 1];
    if (folderName.empty() || folderName == "." || folderName == "..") continue;
    std::string folder;
    for (size_t k = 0; k < i; ++k) folder += (k ? "/" : "") + parts[k];
    std::string inner;
    for (size_t k = i; k < parts.size(); ++k) inner += (k > i ? "/" : "") + parts[k];
    if (inner.empty()) return false;
    for (const std::string& sp : spellings(folder)) {
      std::string archive = sp + "." + detail::settings().archiveExtension;
      if (isRegularFile(archive)) return readFromArchive(archive, folderName, inner, out);
    }
  }
  return false;
}

OpenFile* lookup(int handle) {
  if (handle < 1 || static_cast<size_t>(handle) > g_files.size()) return nullptr;
  return g_files[handle - 1].get();
}

}  // namespace

namespace detail {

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
void setArchiveKey(const std::string& key) { g_key = key; }

int fileOpen(const std::string& path) {
  auto file = std::make_unique<OpenFile>();
  if (!detail::readWholeFile(path, file->data)) return 0;
  std::lock_guard<std::mutex> lock(g_filesMutex);
  g_files.push_back(std::move(file));   // never reused: a stale handle fails
  return static_cast<int>(g_files.size());
}

int64_t fileSize(const std::string& path) {
  std::string p = normalise(path);
  for (const std::string& sp : spellings(p)) {
    struct stat st;
    if (::stat(sp.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  }
  std::vector<uint8_t> data;
  if (!readArchived(p, data)) return -1;
  return static_cast<int64_t>(data.size());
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

// A line longer than 255 bytes is returned in pieces: the rest comes with
// the next call, so nothing of the file is lost.
int fileReadLine(char* buffer256, int handle) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  OpenFile* f = lookup(handle);
  if (!f || !buffer256) return -1;
  if (f->pos >= f->data.size()) { buffer256[0] = '\0'; return -1; }
  int len = 0;
  while (f->pos < f->data.size()) {
    char c = static_cast<char>(f->data[f->pos]);
    if (c == '\n') { ++f->pos; break; }
    if (c == '\r') {
      ++f->pos;
      if (f->pos < f->data.size() && f->data[f->pos] == '\n') ++f->pos;
      break;
    }
    if (len == 255) break;
    buffer256[len++] = c;
    ++f->pos;
  }
  buffer256[len] = '\0';
  return len;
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
