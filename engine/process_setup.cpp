// Process set-up (engine/process_setup.h).
#include "engine/process_setup.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <stdexcept>

#include "engine/globals.h"
#include "engine/screen_setup.h"
#include "platform/kit.h"

namespace {

std::string& executableFolderOverride() {
  static std::string folder;
  return folder;
}

}  // namespace

std::string executableFolder() {
  if (!executableFolderOverride().empty()) return executableFolderOverride();
  boost::system::error_code error;
  auto exe = boost::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return exe.parent_path().string();
}

void setExecutableFolderForTesting(const std::string& folder) { executableFolderOverride() = folder; }

void setWorkingDirectory() {
  std::string folder = executableFolder();
  if (folder.empty()) return;
  // First through the system call (unchecked), then through the filesystem
  // library. A folder that cannot be entered leaves the current directory as
  // it was: later paths then simply find no data.
  [[maybe_unused]] int ignored = ::chdir(folder.c_str());
  boost::system::error_code error;
  boost::filesystem::current_path(folder, error);
}

void setUpArchives() {
  kit::setArchiveExtension("dat");
  kit::setArchiveKey(archiveKey());
}

std::string installJapaneseCtype() {
  static const char* const names[] = {"ja_JP.SJIS", "ja_JP.sjis", "ja_JP.UTF-8", "ja_JP.utf8", "japanese"};
  for (const char* name : names) {
    try {
      std::locale japanese(name);
      std::locale::global(std::locale(std::locale(), japanese, std::locale::ctype));
      return name;
    } catch (const std::runtime_error&) {
      // Not installed under this name; try the next.
    }
  }
  return {};
}

void onProcessExit() {
  noteDestroyed("onProcessExit");
  // Linux has no timer period to end; the kit shutdown is a no-op when the
  // kit never initialised.
  kit::shutdown();
}

bool reportMissingData() {
  boost::system::error_code error;
  if (boost::filesystem::is_directory("data", error) || boost::filesystem::is_regular_file("data.dat", error))
    return false;
  const std::string here = boost::filesystem::current_path(error).string();
  std::fprintf(stderr,
               "%s/data: no such folder (and no data.dat archive) beside the executable; the game has no data\n",
               here.c_str());
  return true;
}

void initEngine() {
  std::atexit(onProcessExit);
  // Linux has no timer resolution to raise: the kit paces flips itself.
  setWorkingDirectory();
  setUpArchives();
  reportMissingData();
  initSystem();
  installJapaneseCtype();
}
