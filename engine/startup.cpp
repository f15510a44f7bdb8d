#include "engine/startup.h"

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstdlib>
#include <locale>
#include <stdexcept>

#include "engine/globals.h"
#include "engine/script_host.h"
#include "platform/kit.h"

namespace {

std::string& executableFolderOverride() {
  static std::string folder;
  return folder;
}

// The full-screen mode is always 800 x 600; the picture is its top 800 x 450.
constexpr int kFullWidth = 800;
constexpr int kFullHeight = 600;
constexpr int kPictureHeight = 450;
constexpr int kCinemaBar = 75;

}  // namespace

screenSizeTable& getScreenSizeTable() {
  static trackedObject<screenSizeTable> table("screenSizeTable");
  return table.object;
}

engineSettings readSettings(const std::string& path) {
  engineSettings settings;
  // One block: the first failure ends it and keeps what was read before.
  try {
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(path, tree);
    if (auto v = tree.get_optional<bool>("CSettings.fullscreen")) settings.fullscreen = *v;
    if (auto v = tree.get_optional<bool>("CSettings.cinema")) settings.cinema = *v;
  } catch (...) {
  }
  return settings;
}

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

void initSystem() {
  kit::setWindowIcon(101);
  kit::setArchiveExtension("dat");
  kit::setArchiveKey(archiveKey());

  const std::string here = boost::filesystem::current_path().string();
  CScriptHost& host = getScriptHost();
  host.runFile(here + "/data/system/system.xtal");

  screenSetup setup;
  {
    systemScriptMembers members = host.readSystemMembers();
    setup.title = members.title ? *members.title : kDefaultTitle;
    if (members.width && members.height) {
      setup.width = *members.width;
      setup.height = *members.height;
    }
  }
  engineSettings settings = readSettings(here + "/config.dat");
  setup.fullscreen = settings.fullscreen;
  setup.cinema = settings.cinema;

  kit::setWindowTitle(setup.title);
  screenSizeTable& size = getScreenSizeTable();
  if (setup.fullscreen) {
    size[0] = kFullWidth;
    size[1] = kFullHeight;
    if (setup.cinema)
      kit::setPresentedRect(0, -kCinemaBar, kFullWidth, kPictureHeight + kCinemaBar);
    else
      kit::setPresentedRect(0, 0, kFullWidth, kPictureHeight);
    kit::setGraphicsMode(kFullWidth, kFullHeight, 32, 60);
    kit::setWindowed(false);
  } else {
    size[0] = setup.width;
    size[1] = setup.height;
    kit::setGraphicsMode(setup.width, setup.height, 32, 60);
    kit::setWindowed(true);
  }
  kit::setLogOutput(false);
  kit::setWaitVSync(true);
  kit::setRunWhileInactive(true);
  kit::setKeepFpuPrecision(true);
  kit::setAllowSecondInstance(true);

  if (kit::init() == -1) std::exit(-1);

  kit::setDrawTarget(kit::kBackBuffer);
  kit::setTransparentColor(0, 128, 128);
  if (setup.fullscreen) kit::setClipRect(0, 0, kFullWidth, kPictureHeight);
}

void initEngine() {
  std::atexit(onProcessExit);
  noteCreated("onProcessExit");
  // Linux has no timer resolution to raise: the kit paces flips itself.
  setWorkingDirectory();
  initSystem();
  installJapaneseCtype();
}
