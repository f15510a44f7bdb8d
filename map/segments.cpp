// Wall and floor construction from the collision grid, and the slope line's
// derived angle and slope.
#include "map/segments.h"

#include <algorithm>
#include <cmath>

slopeLine::slopeLine(double x1_, double y1_, double x2_, double y2_)
    : x1(x1_), y1(y1_), x2(x2_), y2(y2_), angle(std::atan2(y2_ - y1_, x2_ - x1_)), slope(std::tan(angle)) {}

namespace {

// The part of the grid that can hold solid cells: cells past the data count
// as empty, so the columns and rows beyond it can only close runs, which the
// end-of-line emission does just the same. This bounds the work by the data
// even when a file claims a huge width or height.
struct gridExtent {
  int64_t columns = 0;
  int64_t rows = 0;
};

gridExtent dataExtent(const collisionGrid& grid) {
  const int64_t cells = int64_t(grid.cells.size());
  if (grid.width <= 0 || grid.height <= 0 || cells == 0) return {};
  const int64_t width = grid.width;
  return {std::min(width, cells), std::min<int64_t>(grid.height, (cells + width - 1) / width)};
}

bool solid(const collisionGrid& grid, int64_t column, int64_t row) {
  if (column < 0 || row < 0 || column >= grid.width || row >= grid.height) return false;
  const int64_t index = column + int64_t(grid.width) * row;
  return index < int64_t(grid.cells.size()) && grid.cells[size_t(index)] != 0;
}

// One run of exposed faces along a column or a row: [start, end) in pixels.
struct faceRun {
  double start = 0;
  double end = 0;
  bool open() const { return start != end; }
};

// Advances a run by one cell: an exposed face extends it, anything else
// closes it (calling emit when it held faces) and restarts it after the cell.
template <class Emit>
void advance(faceRun& run, bool exposed, double cellSize, double nextStart, Emit&& emit) {
  if (exposed) {
    run.end += cellSize;
    return;
  }
  if (run.open()) emit(run);
  run.start = run.end = nextStart;
}

}  // namespace

void buildWalls(const collisionGrid& grid, std::vector<wallSegment>& walls) {
  const gridExtent extent = dataExtent(grid);
  const double tw = grid.tilewidth, th = grid.tileheight;
  for (int64_t c = 0; c < extent.columns; ++c) {
    const double leftX = double(c) * tw, rightX = double(c + 1) * tw;
    faceRun left, right;
    auto emitLeft = [&](const faceRun& run) { walls.push_back({leftX, run.end, run.start}); };
    auto emitRight = [&](const faceRun& run) { walls.push_back({rightX, run.end, run.start}); };
    for (int64_t r = 0; r < extent.rows; ++r) {
      const bool cell = solid(grid, c, r);
      const double next = double(r + 1) * th;
      advance(left, cell && !solid(grid, c - 1, r), th, next, emitLeft);
      advance(right, cell && !solid(grid, c + 1, r), th, next, emitRight);
    }
    if (left.open()) emitLeft(left);
    if (right.open()) emitRight(right);
  }
  std::sort(walls.begin(), walls.end(), [](const wallSegment& a, const wallSegment& b) { return a.x < b.x; });
}

void buildFloors(const collisionGrid& grid, std::vector<floorSegment>& floors) {
  const gridExtent extent = dataExtent(grid);
  const double tw = grid.tilewidth, th = grid.tileheight;
  for (int64_t r = 0; r < extent.rows; ++r) {
    const double topY = double(r) * th, bottomY = double(r + 1) * th;
    faceRun top, bottom;
    auto emitTop = [&](const faceRun& run) { floors.push_back({run.start, run.end, topY}); };
    auto emitBottom = [&](const faceRun& run) { floors.push_back({run.start, run.end, bottomY}); };
    for (int64_t c = 0; c < extent.columns; ++c) {
      const bool cell = solid(grid, c, r);
      const double next = double(c + 1) * tw;
      advance(top, cell && !solid(grid, c, r - 1), tw, next, emitTop);
      advance(bottom, cell && !solid(grid, c, r + 1), tw, next, emitBottom);
    }
    if (top.open()) emitTop(top);
    if (bottom.open()) emitBottom(bottom);
  }
  std::sort(floors.begin(), floors.end(), [](const floorSegment& a, const floorSegment& b) { return a.y < b.y; });
}
