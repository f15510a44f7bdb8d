// The archive password is a build setting (the CMake cache variable
// BRISEN_ARCHIVE_KEY), handed to this one file as a compile definition so that
// no key is ever written into the sources.
#include "engine/process_setup.h"

#ifndef BRISEN_ARCHIVE_KEY
#error "BRISEN_ARCHIVE_KEY must come from the build (engine/CMakeLists.txt sets it)"
#endif

const char* archiveKey() { return BRISEN_ARCHIVE_KEY; }
