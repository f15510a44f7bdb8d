// Process set-up: the exit handler that shuts the kit down at its place in
// the exit-time teardown, the working folder, the archives' extension and
// key, and the global locale. initEngine runs them, with the screen set-up
// (engine/screen_setup.h) in between, once from the start-up road, after the
// script host, the class registration and the actor library exist.
// Everything it sets holds for the whole run.
#pragma once

#include <string>

// The start-up road's preparation: exit handler, working folder, archives,
// the check for game data, initSystem, global locale.
void initEngine();

// The exit handler initEngine registers: shuts the kit down (which does
// nothing when the kit never initialised).
void onProcessExit();

// Makes the executable's folder the current directory.
void setWorkingDirectory();

// The executable's folder. Tests may point it elsewhere (an empty string
// restores the real one, read from /proc/self/exe).
std::string executableFolder();
void setExecutableFolderForTesting(const std::string& folder);

// Tells the kit how the game's archives are found and opened: the ".dat"
// extension and the build's archive key.
void setUpArchives();

// When the current directory has neither a "data" folder nor a "data.dat"
// archive, says so in one line on standard error and returns true; the
// start-up goes on (the game then runs without data, as before).
bool reportMissingData();

// The archive password the game's ".dat" files were made with: a build
// setting, compiled into engine/archive_key.cpp.
const char* archiveKey();

// Installs the global locale with its character classification taken from the
// platform's Japanese locale, trying the names Linux systems use for it.
// Returns the name that worked, or an empty string when none exists (the
// current locale is then kept).
std::string installJapaneseCtype();
