// initSystem and the screen-size table (engine/screen_setup.h).
#include "engine/screen_setup.h"

#include <boost/filesystem.hpp>
#include <cstdlib>

#include "engine/globals.h"
#include "engine/script_host.h"
#include "engine/settings.h"
#include "platform/kit.h"

namespace {

// The full-screen mode is always 800 x 600; the picture is its top 800 x 450.
constexpr int kFullWidth = 800;
constexpr int kFullHeight = 600;
constexpr int kPictureHeight = 450;
// Half of the 600 - 450 = 150 rows that the picture leaves free in the full-screen mode.
constexpr int kCinemaBar = 75;

}  // namespace

// Indexing the table with [] before initSystem has filled it inserts 0 for that key instead of
// failing.
screenSizeTable& getScreenSizeTable() {
  static trackedObject<screenSizeTable> table("screenSizeTable");
  return table.object;
}

void initSystem() {
  kit::setWindowIcon(101);

  // Both paths below hang on the current directory, so setWorkingDirectory has to run first.
  const std::string here = boost::filesystem::current_path().string();
  CScriptHost& host = getScriptHost();
  host.runFile(here + "/data/system/system.xtal");

  screenSetup setup;
  {
    systemScriptMembers members = host.readSystemMembers();
    setup.title = members.title ? *members.title : kDefaultTitle;
    // The size counts only as a pair: a script that gives a width of 1024 but no height keeps 800
    // x 600.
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
    // Full screen ignores the script's size, and the table records the mode's 600 rows, not the
    // picture's 450.
    size[0] = kFullWidth;
    size[1] = kFullHeight;
    // With cinema on, the vertical values are -75 and 450 + 75 = 525, a span of 600; otherwise
    // they are 0 and 450.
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

  // std::exit runs the registered exit handlers but does not destroy this function's locals.
  if (kit::init() == -1) std::exit(-1);

  kit::setDrawTarget(kit::kBackBuffer);
  kit::setTransparentColor(0, 128, 128);
  // Keeps full-screen drawing out of rows 450 to 599, below the picture.
  if (setup.fullscreen) kit::setClipRect(0, 0, kFullWidth, kPictureHeight);
}
