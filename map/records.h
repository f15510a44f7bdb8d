// The records a loaded map is made of: its drawable layers and their tiles,
// the collision edges (walls, floors) and slope lines built from the map
// file's collision data, and the holder of a tileset image.
//
// Ownership: the map (CMap) owns every record. Segments and slope lines are
// plain values held in the map's sequences, so each record lives in exactly
// one slot and moving it (growth, sorting) never copies or loses it. Tiles
// and layers are plain values that own no graphics handle: the cells of a
// tileset belong to its tilesetImage, an image layer's graphic to the map.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

// One cell of a tile layer. While its layer is read `graph` holds the tile id
// from the file; after loading it holds the cell's graphics handle, 0 for an
// empty cell (never drawn).
struct mapTile {
  // One corner as homogeneous map-pixel coordinates (x, y, 1), the form the
  // camera's 3x3 view matrix takes. Held inline: each corner owns its storage.
  using point = std::array<int32_t, 3>;

  int32_t graph = 0;
  // Top-left, top-right, bottom-right, bottom-left.
  std::array<point, 4> corners{};
};

// One drawable layer: a tile layer (`image` -1, `tiles` row-major) or a
// parallax image layer (`image` the loaded graphic, no tiles).
struct mapLayer {
  std::vector<mapTile> tiles;
  int32_t image = -1;
  int32_t x = 0;  // the image's top-left, before the parallax transform
  int32_t y = 0;
  int32_t imageWidth = 0;
  int32_t imageHeight = 0;
  double scroll = 0.0;  // 0: fixed on the screen, 1: moves with the view
};

// A vertical collision edge at x, spanning yStart < yEnd (y grows downwards).
struct wallSegment {
  double x;
  double yEnd;
  double yStart;
};

// A horizontal collision edge at y, spanning xStart < xEnd: the top face of
// solid cells (ground) or their bottom face (a ceiling).
struct floorSegment {
  double xStart;
  double xEnd;
  double y;
};

// A line from a collision polyline, from (x1, y1) to (x2, y2) in map pixels.
struct slopeLine {
  // Stores the end points and derives angle = atan2(y2 - y1, x2 - x1) and
  // slope = tan(angle); a line of zero length gets angle 0 and slope 0.
  slopeLine(double x1, double y1, double x2, double y2);

  double x1;
  double y1;
  double x2;
  double y2;
  double angle;  // radians, -pi to pi
  double slope;  // the line's height change per pixel of x
};

// Holds one tileset image's graphics handle (0: holds nothing). Move-only:
// moving leaves 0 behind. Destroying a holder that holds a handle releases it
// with the kit's shared-image release, which also releases every cell cut
// from it, so the tileset's cells in the map's tile graphs and tiles are
// released here and nowhere else.
class tilesetImage {
 public:
  tilesetImage() = default;
  explicit tilesetImage(int32_t handle) : handle_(handle) {}
  tilesetImage(tilesetImage&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  tilesetImage& operator=(tilesetImage&& other) noexcept;
  tilesetImage(const tilesetImage&) = delete;
  tilesetImage& operator=(const tilesetImage&) = delete;
  ~tilesetImage();

  int32_t handle() const { return handle_; }

 private:
  int32_t handle_ = 0;
};
