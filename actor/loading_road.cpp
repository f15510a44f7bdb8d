// The actor-type loading road, run once at start-up: every folder under
// "<current dir>/data/actor/" as the file system lists it, each one's preset,
// command table and script in that order (so a type's script has run before
// the next folder is read), then every type's textures, then the sound
// effects.
//
// A type whose preset or command file is not a well-formed archive is
// skipped, with one line on standard error naming the file and the fault;
// the other types load. A missing "data/actor/" folder gives no types.
#include <boost/filesystem/operations.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "actor/library.h"
#include "actor/preset_archive.h"
#include "platform/kit.h"

namespace {

// The whole file through the kit's archive-aware file layer, or false when it
// cannot be opened or is too large to hold.
bool readThroughKit(const std::string& path, int64_t size, std::string& bytes) {
  const int file = kit::fileOpen(path);
  if (file == 0) return false;
  try {
    bytes.assign(std::size_t(size), '\0');
  } catch (const std::exception&) {
    kit::fileClose(file);
    return false;
  }
  const int64_t got = size > 0 ? kit::fileRead(bytes.data(), size, file) : 0;
  bytes.resize(std::size_t(got > 0 ? got : 0));
  kit::fileClose(file);
  return true;
}

void skipped(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "%s: %s; actor type skipped\n", path.c_str(), why.c_str());
}

// Preset, command table and script of one folder; a folder without a preset
// is no type.
void loadType(CActorLibrary& library, const std::string& folder, const std::string& name) {
  const std::string presetPath = folder + "/code/preset.act";
  const int64_t presetSize = kit::fileSize(presetPath);
  if (presetSize < 0) return;  // no preset: no type
  std::string bytes;
  if (!readThroughKit(presetPath, presetSize, bytes)) return skipped(presetPath, "cannot be read");
  {
    actorPreset preset;
    const presetReadResult read = readPresetArchive(bytes, preset);
    if (!read.ok) return skipped(presetPath, "malformed preset: " + read.error);
    for (const std::string& note : read.notes) std::fprintf(stderr, "%s: %s\n", presetPath.c_str(), note.c_str());
    library.add(name, preset);
  }

  const std::string commandPath = folder + "/code/command.dat";
  const int64_t commandSize = kit::fileSize(commandPath);
  if (commandSize >= 0) {
    CCommand table;
    std::string error;
    if (!readThroughKit(commandPath, commandSize, bytes)) error = "cannot be read";
    else if (!readCommandArchive(bytes, table, &error) && error.empty()) error = "malformed command table";
    if (!error.empty()) {
      library.remove(name);
      return skipped(commandPath, error);
    }
    library.setCommand(name, table);
  }

  library.loadXtal(name);
}

}  // namespace

void loadActorTypes() {
  CActorLibrary& library = getActorLibrary();
  const boost::filesystem::path root(boost::filesystem::current_path().string() + "/data/actor/");
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error))
    loadType(library, entry->path().string(), entry->path().filename().string());
  if (error && error != boost::system::errc::no_such_file_or_directory)
    std::fprintf(stderr, "%s: %s; the actor types listed so far are kept\n", root.string().c_str(),
                 error.message().c_str());
  library.loadTypeTextures();
  library.loadSE();
}
