// The kit's settings: what the set-up calls of kit.h record before
// kit::init(), handed to the backend that init() starts. The headless
// backend's tests read them back through kit::headless::settings().
#pragma once

#include <string>

namespace kit {

struct Settings {
  std::string archiveExtension = "dat";   // read by the archive-aware files
  std::string title;                      // Shift-JIS, as passed
  int width = 640, height = 480;
  int refreshRate = 60;
  bool windowed = true;
  bool presentedRectSet = false;
  int presented[4] = {0, 0, 0, 0};        // left top right bottom
  bool waitVSync = true;
  bool runWhileInactive = false;

  // Recorded only: no backend reads these (see kit.h).
  int iconId = 0;
  int depth = 32;
  bool logOutput = true;
  bool allowSecondInstance = false;
  bool keepFpuPrecision = false;
};

}  // namespace kit
