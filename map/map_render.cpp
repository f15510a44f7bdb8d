// Map drawing: a range of the map's layers onto the back buffer, tile layers
// through the camera's view with per-tile culling, image layers whole through
// the camera's parallax form of their scroll factor.
//
// Culling decides on at most two corner transforms (bottom-right, then
// top-left); the other two corners are transformed only for a tile that is
// drawn. A row above the screen or the rest of a row right of it is left
// after one test, the first row below the screen ends the layer, and the
// first column to visit (C0) carries over from row to row and from tile layer
// to tile layer of one call: all tile layers share the same corner points, so
// a column found left of the screen is left of it everywhere in the call.
//
// Render leaves the blend mode at no blending and the sampling mode as the
// last drawn layer set it; it allocates nothing.
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/camera.h"
#include "engine/globals.h"
#include "engine/screen_setup.h"
#include "map/map.h"
#include "platform/kit.h"

namespace {

// The six entries of a 3x3 affine matrix that a point (x, y, 1) meets; the
// sums run in the order of a matrix-vector product, so the result is the
// product's to the last bit.
struct affine {
  double m00, m01, m02, m10, m11, m12;

  explicit affine(const CCamera::matrix3& m) {
    if (m.size1() != 3 || m.size2() != 3) {  // before the first view rebuild: identity
      m00 = m11 = 1;
      m01 = m02 = m10 = m12 = 0;
      return;
    }
    m00 = m(0, 0), m01 = m(0, 1), m02 = m(0, 2);
    m10 = m(1, 0), m11 = m(1, 1), m12 = m(1, 2);
  }
  double x(double px, double py) const { return m00 * px + m01 * py + m02 * 1.0; }
  double y(double px, double py) const { return m10 * px + m11 * py + m12 * 1.0; }
};

struct screenPoint {
  double x, y;
};

screenPoint transform(const affine& m, const mapTile::point& p) {
  const double px = p[0], py = p[1];
  return {m.x(px, py), m.y(px, py)};
}

// Truncation toward zero; values beyond the int range (and NaN) have no int
// form, so they are pinned to its ends (NaN to 0), far off any screen.
int truncated(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return int(v);
}

int screenSize(int key) {
  const screenSizeTable& table = getScreenSizeTable();
  auto found = table.find(key);
  return found == table.end() ? -1 : found->second;
}

void drawTileLayer(const mapLayer& layer, int64_t width, int64_t height, const affine& view, double screenW,
                   double screenH, int64_t& firstColumn) {
  kit::setSamplingMode(0);
  const mapTile* tiles = layer.tiles.data();
  const int64_t count = int64_t(layer.tiles.size());
  for (int64_t r = 0; r < height; ++r) {
    for (int64_t c = firstColumn; c < width; ++c) {
      const int64_t index = c + width * r;
      // Every later tile of the layer lies past the list too: nothing more
      // of it can be drawn.
      if (index >= count) return;
      const mapTile& tile = tiles[index];
      const screenPoint br = transform(view, tile.corners[2]);
      if (br.y < 0) break;  // the row is above the screen
      if (br.x < 0) {       // left of the screen: later rows start here
        firstColumn = c;
        continue;
      }
      const screenPoint tl = transform(view, tile.corners[0]);
      if (tl.y > screenH) return;  // below the screen: so is every later row
      if (tl.x > screenW) break;   // the rest of the row is right of the screen
      if (tile.graph == 0) continue;
      const screenPoint tr = transform(view, tile.corners[1]);
      const screenPoint bl = transform(view, tile.corners[3]);
      kit::drawQuad(truncated(tl.x), truncated(tl.y), truncated(tr.x), truncated(tr.y), truncated(br.x),
                    truncated(br.y), truncated(bl.x), truncated(bl.y), tile.graph, true);
    }
  }
}

void drawImageLayer(const mapLayer& layer, const CCamera& camera) {
  const affine parallax(camera.parallax(layer.scroll));
  // The corner sums are ints (wrapping like the 32-bit sums they are).
  auto sum = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); };
  const double left = layer.x, top = layer.y;
  const double right = sum(layer.x, layer.imageWidth), bottom = sum(layer.y, layer.imageHeight);
  const screenPoint tl{parallax.x(left, top), parallax.y(left, top)};
  const screenPoint tr{parallax.x(right, top), parallax.y(right, top)};
  const screenPoint br{parallax.x(right, bottom), parallax.y(right, bottom)};
  const screenPoint bl{parallax.x(left, bottom), parallax.y(left, bottom)};
  kit::setSamplingMode(1);
  kit::drawQuad(truncated(tl.x), truncated(tl.y), truncated(tr.x), truncated(tr.y), truncated(br.x), truncated(br.y),
                truncated(bl.x), truncated(bl.y), layer.image, true);
}

}  // namespace

void CMap::render(int layerBegin, int layerEnd) const {
  kit::setBlendMode(kit::kBlendNone, 255);
  const CCamera& camera = getCamera();
  const affine view(camera.view());
  const double screenW = screenSize(0), screenH = screenSize(1);
  const int end = std::min<int64_t>(layerEnd, int64_t(layers_.size()));
  int64_t firstColumn = 0;
  for (int i = std::max(layerBegin, 0); i < end; ++i) {
    const mapLayer& layer = layers_[size_t(i)];
    if (layer.image == -1)
      drawTileLayer(layer, width_, height_, view, screenW, screenH, firstColumn);
    else
      drawImageLayer(layer, camera);
  }
}
