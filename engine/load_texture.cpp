// loadTexture: an image of the game's data folder cut into equal cells.
#include "engine/load_texture.h"

#include <boost/filesystem.hpp>
#include <cstdint>
#include <limits>

#include "platform/kit.h"

xtal::Handle loadTexture(const std::string& file, int xnum, int ynum, int w, int h) {
  std::string path = boost::filesystem::current_path().string() + "/data/" + file;
  // The source handle is kept nowhere: the engine never releases it, and the
  // cells share its pixels until the kit shuts down.
  int source = kit::loadImage(path);
  xtal::Handle cells = xtal::newArray();
  for (int64_t y = 0; y < ynum; ++y) {
    for (int64_t x = 0; x < xnum; ++x) {
      // Corners beyond the int range lie outside any image.
      int64_t left = x * w, top = y * h;
      bool representable = left >= std::numeric_limits<int>::min() && left <= std::numeric_limits<int>::max() &&
                           top >= std::numeric_limits<int>::min() && top <= std::numeric_limits<int>::max();
      int cell = representable ? kit::cutImage(int(left), int(top), w, h, source) : -1;
      xtal::arrayPushBack(cells, xtal::Value::integer(cell));
    }
  }
  return cells;
}
