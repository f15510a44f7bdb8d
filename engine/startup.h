// Process start-up: the working folder, the system script, the settings file,
// the screen set-up and kit initialisation, the global locale, and the exit
// handler that shuts the kit down at its place in the exit-time teardown.
//
// initEngine runs once, from the main entry, after the script host, the class
// registration and the actor library exist. Everything it sets (timer
// resolution, kit settings, locale, screen mode) holds for the whole run.
#pragma once

#include <string>
#include <unordered_map>

// Key 0: screen width, key 1: screen height, in pixels. Written once by
// initSystem before the kit starts; read afterwards (map drawing).
using screenSizeTable = std::unordered_map<int, int>;

// The process's one table, created empty on first use (its exit-time
// destructor is registered at that moment, like every engine-wide object).
screenSizeTable& getScreenSizeTable();

// What "/config.dat" asks for. Both default to false.
struct engineSettings {
  bool fullscreen = false;
  bool cinema = false;  // only meaningful in full-screen mode
};

// Reads the XML settings file at `path` from disk. A missing or malformed
// file, or a value that is not a boolean, leaves the affected settings at
// their defaults; nothing is reported. A failure part-way keeps what was
// read before it.
engineSettings readSettings(const std::string& path);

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

// The process entry's preparation: exit handler, timer resolution, working
// folder, initSystem, global locale.
void initEngine();

// Makes the executable's folder the current directory.
void setWorkingDirectory();

// Screen and kit set-up. Returns only when the kit has initialised; ends the
// process with exit code -1 otherwise.
void initSystem();

// The exit handler initEngine registers: ends the 1 ms timer period and shuts
// the kit down (which does nothing when the kit never initialised).
void onProcessExit();

// Installs the global locale with its character classification taken from the
// platform's Japanese locale, trying the names Linux systems use for it.
// Returns the name that worked, or an empty string when none exists (the
// current locale is then kept).
std::string installJapaneseCtype();

// The executable's folder. Tests may point it elsewhere (an empty string
// restores the real one, read from /proc/self/exe).
std::string executableFolder();
void setExecutableFolderForTesting(const std::string& folder);

// The archive password the game's ".dat" files were made with: a build
// setting, compiled into engine/archive_key.cpp.
const char* archiveKey();
