// Screen set-up: the system script "data/system/system.xtal" and the settings
// file give the window's title and the graphics mode; the kit is configured
// with them and started, and the screen-size table records the mode.
#pragma once

#include <string>
#include <unordered_map>

// Key 0: screen width, key 1: screen height, in pixels. Written once by
// initSystem before the kit starts; read afterwards (map drawing).
using screenSizeTable = std::unordered_map<int, int>;

// The process's one table, created empty on first use (its exit-time
// destructor is registered at that moment, like every engine-wide object).
screenSizeTable& getScreenSizeTable();

// The screen set-up that initSystem derives from the system script's members
// and the settings, before any of it reaches the kit.
struct screenSetup {
  std::string title;
  int width = 800;   // graphics mode
  int height = 600;
  bool fullscreen = false;
  bool cinema = false;
};

// The title used when the system script defines no "TITLE".
inline constexpr const char* kDefaultTitle = "Brisen Game Engine";

// Runs the system script, reads the settings file, configures the kit's
// window, graphics mode and platform flags, and starts the kit. Returns only
// when the kit has initialised; ends the process with exit code -1
// otherwise.
void initSystem();
