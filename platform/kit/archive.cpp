// Archived files: a path missing on disk is looked for in the nearest
// enclosing folder X for which "X.<extension>" exists, a zip archive read
// with the archive key as its password. Sizes come from the archive's
// directory (fileSize reads no entry), so a file over the size limit is
// refused before any of it is decompressed; an entry is read whole and its
// checksum checked at its end, so a wrongly keyed or damaged entry fails at
// open. Whatever is wrong with
// an archive or an entry found in it is reported on standard error, one line
// naming the archive, the entry and the fault.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <set>

#include "platform/kit/internal.h"

namespace kit {
namespace {

std::string g_key;

// Each distinct report is printed once: a game that retries a broken file
// every frame must not flood standard error.
void report(const std::string& line) {
  static std::mutex& mutex = *new std::mutex;
  static std::set<std::string>& printed = *new std::set<std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  if (printed.insert(line).second) std::fprintf(stderr, "kit: %s\n", line.c_str());
}

std::string libzipText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// What a libzip error on an entry means to the game's author.
std::string entryFault(int code) {
  switch (code) {
    case ZIP_ER_NOPASSWD: return "encrypted, and no archive key is set";
    case ZIP_ER_WRONGPASSWD: return "the archive key does not fit";
    case ZIP_ER_CRC: return "damaged or wrongly keyed (checksum mismatch)";
    default: return "cannot be read (" + libzipText(code) + ")";
  }
}

// An archive, open for reading, closed when the object goes.
class Archive {
 public:
  explicit Archive(const std::string& path) : path_(path) {
    int code = 0;
    zip_ = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!zip_) {
      report(path + ": not a readable zip archive (" + libzipText(code) + ")");
      return;
    }
    if (!g_key.empty()) zip_set_default_password(zip_, g_key.c_str());
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool open() const { return zip_ != nullptr; }

  // The entry's directory record; false when the archive has no such entry.
  bool find(const std::string& name, zip_stat_t& st) const {
    zip_stat_init(&st);
    return zip_stat(zip_, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
  }

  // Reads the entry whole; false (reported) for a size over the limit, a
  // method this build cannot decode, a wrong key, damage, or no memory.
  bool read(const std::string& name, const zip_stat_t& st, std::vector<uint8_t>& out) const {
    if (st.size > static_cast<zip_uint64_t>(kMaxFileBytes))
      return fail(name, std::to_string(st.size) + " bytes, more than the limit of " + std::to_string(kMaxFileBytes));
    // An entry the library cannot decode is refused before it is opened: the
    // library's failing open of such an entry leaks what it set up.
    if ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))
      return fail(name, "compressed with a method this build cannot decode");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && !zip_encryption_method_supported(st.encryption_method, 0))
      return fail(name, "encrypted with a method this build cannot decode");
    zip_file_t* file = zip_fopen(zip_, name.c_str(), 0);
    if (!file) return fail(name, entryFault(zip_error_code_zip(zip_get_error(zip_))));
    const std::string fault = readOpen(file, st.size, out);
    zip_fclose(file);
    return fault.empty() || fail(name, fault);
  }

 private:
  bool fail(const std::string& name, const std::string& what) const {
    report(path_ + ": " + name + ": " + what);
    return false;
  }

  // Reads an open entry of `size` bytes (the directory's claim) to its end;
  // what is wrong, or empty. The buffer grows only by bytes that actually
  // decompress, so a damaged directory cannot make it allocate the size it
  // claims up front.
  static std::string readOpen(zip_file_t* file, zip_uint64_t size, std::vector<uint8_t>& out) {
    try {
      out.clear();
      out.reserve(static_cast<size_t>(std::min<zip_uint64_t>(size, 1 << 20)));
      uint8_t chunk[65536];
      zip_uint64_t got = 0;
      while (got < size) {
        const zip_int64_t n = zip_fread(file, chunk, std::min<zip_uint64_t>(sizeof chunk, size - got));
        if (n < 0) return entryFault(zip_error_code_zip(zip_file_get_error(file)));
        if (n == 0) return "shorter than the archive's directory says";
        out.insert(out.end(), chunk, chunk + n);
        got += static_cast<zip_uint64_t>(n);
      }
      // The checksum is checked when the entry's end is reached.
      uint8_t extra;
      const zip_int64_t n = zip_fread(file, &extra, 1);
      if (n < 0) return entryFault(zip_error_code_zip(zip_file_get_error(file)));
      if (n > 0) return "longer than the archive's directory says";
      return {};
    } catch (const std::bad_alloc&) {
      out = {};
      return "no memory for its " + std::to_string(size) + " bytes";
    }
  }

  std::string path_;
  zip_t* zip_ = nullptr;
};

// The archive that holds `path` (normalised) and the entry's name in it.
struct ArchivedPlace {
  std::string archive;
  std::vector<std::string> names;   // the entry names to try, in order
};

bool locate(const std::string& path, ArchivedPlace& place) {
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
    for (const std::string& sp : detail::spellings(folder)) {
      std::string archive = sp + "." + detail::settings().archiveExtension;
      if (!detail::isRegularFile(archive)) continue;
      place.archive = archive;
      // Archives made inside the folder hold "inner"; archives made beside
      // it ("zip -r data.dat data") hold "data/inner".
      for (const std::string& name : detail::spellings(inner)) {
        place.names.push_back(name);
        place.names.push_back(folderName + "/" + name);
      }
      return true;
    }
  }
  return false;
}

// The first of the place's names that the archive has.
bool findEntry(const Archive& archive, const ArchivedPlace& place, std::string& name, zip_stat_t& st) {
  for (const std::string& candidate : place.names)
    if (archive.find(candidate, st)) {
      name = candidate;
      return true;
    }
  return false;
}

}  // namespace

namespace detail {

int64_t archivedSize(const std::string& path) {
  ArchivedPlace place;
  if (!locate(path, place)) return -1;
  Archive archive(place.archive);
  std::string name;
  zip_stat_t st;
  if (!archive.open() || !findEntry(archive, place, name, st)) return -1;
  return st.size > static_cast<zip_uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(st.size);
}

bool readArchived(const std::string& path, std::vector<uint8_t>& out) {
  ArchivedPlace place;
  if (!locate(path, place)) return false;
  Archive archive(place.archive);
  std::string name;
  zip_stat_t st;
  return archive.open() && findEntry(archive, place, name, st) && archive.read(name, st, out);
}

}  // namespace detail

void setArchiveKey(const std::string& key) { g_key = key; }

}  // namespace kit
