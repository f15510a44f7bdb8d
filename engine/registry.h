// The script registry: every engine class and global function that scripts
// can see, put into the runtime's `lib` in one fixed order before any script
// file runs.
//
// The table has a row per name in registration order. The engine's own rows
// (scene manager, camera, input, music, random numbers, exit, loadTexture)
// are filled here; the rows of the subsystems linked above the engine
// (actors, maps, the network link) read their fields of extension()
// (engine/extension.h). A row whose field is null is skipped.
#pragma once

#include <string>

#include "platform/xtal/xtal.h"

// Registers every filled row, in order, into lib (and, so that plain names
// find them, into builtin). Called once, at start-up.
void registerScriptClasses();

// loadTexture(file, xnum, ynum, w, h): the image "<current dir>/data/<file>"
// cut into xnum x ynum cells of w x h, row by row; an Array of the cells'
// graph handles (-1 for a cell that could not be cut).
xtal::Handle loadTexture(const std::string& file, int xnum, int ynum, int w, int h);
