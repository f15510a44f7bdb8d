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

// The runs of one kind of edge. Lines are columns (walls) or rows (floors);
// a line's cells are visited in order, and each cell has a near face
// (towards line - 1) and a far face (towards line + 1). solidAt(line, cell)
// says whether a cell is solid; emit(far, line, run) receives each run of
// exposed faces once a cell no longer continues it, or once its line ends;
// a cell that closes both runs emits the near one first.
template <class SolidAt, class Emit>
void faceRuns(int64_t lines, int64_t cells, double cellSize, SolidAt solidAt, Emit emit) {
  for (int64_t line = 0; line < lines; ++line) {
    faceRun near, far;
    for (int64_t cell = 0; cell < cells; ++cell) {
      const bool solid = solidAt(line, cell);
      const double next = double(cell + 1) * cellSize;
      const bool exposed[2] = {solid && !solidAt(line - 1, cell), solid && !solidAt(line + 1, cell)};
      faceRun* runs[2] = {&near, &far};
      for (int face = 0; face < 2; ++face) {
        faceRun& run = *runs[face];
        if (exposed[face]) {
          run.end += cellSize;
          continue;
        }
        if (run.open()) emit(face == 1, line, run);
        run.start = run.end = next;
      }
    }
    if (near.open()) emit(false, line, near);
    if (far.open()) emit(true, line, far);
  }
}

}  // namespace

void buildWalls(const collisionGrid& grid, std::vector<wallSegment>& walls) {
  const gridExtent extent = dataExtent(grid);
  const double tw = grid.tilewidth;
  faceRuns(
      extent.columns, extent.rows, grid.tileheight,
      [&](int64_t column, int64_t row) { return solid(grid, column, row); },
      [&](bool right, int64_t column, const faceRun& run) {
        walls.push_back({double(column + (right ? 1 : 0)) * tw, run.end, run.start});
      });
  std::sort(walls.begin(), walls.end(), [](const wallSegment& a, const wallSegment& b) { return a.x < b.x; });
}

void buildFloors(const collisionGrid& grid, std::vector<floorSegment>& floors) {
  const gridExtent extent = dataExtent(grid);
  const double th = grid.tileheight;
  faceRuns(
      extent.rows, extent.columns, grid.tilewidth,
      [&](int64_t row, int64_t column) { return solid(grid, column, row); },
      [&](bool bottom, int64_t row, const faceRun& run) {
        floors.push_back({run.start, run.end, double(row + (bottom ? 1 : 0)) * th});
      });
  std::sort(floors.begin(), floors.end(), [](const floorSegment& a, const floorSegment& b) { return a.y < b.y; });
}
