// loadTexture: an image of the game's data folder cut into equal cells, the
// graph handles that actor types and scripts draw with.
#pragma once

#include <string>

#include "platform/xtal/xtal.h"

// The image "<current dir>/data/<file>" cut into xnum x ynum cells of w x h,
// row by row; an Array of the cells' graph handles (-1 for a cell that could
// not be cut). A missing file gives -1 cells; no count is refused here (the
// script function caps the number of cells).
xtal::Handle loadTexture(const std::string& file, int xnum, int ynum, int w, int h);
