// The collision grid turned into edges: runs of exposed cell faces merged
// into wall segments (vertical, from left and right faces) and floor segments
// (horizontal, from top and bottom faces), each list then sorted by its key
// so that the collision queries can stop at the first match.
//
// A cell is solid when it lies inside the map and its value is not 0; cells
// outside the map, and cells inside it beyond the grid's data (a short or
// missing collision layer), count as empty. A run still open when its column
// (walls) or row (floors) ends is emitted too, so faces that reach the map's
// bottom or right border stop actors like any other.
#pragma once

#include <cstdint>
#include <vector>

#include "map/records.h"

struct collisionGrid {
  const std::vector<int32_t>& cells;  // cell (c, r) at element c + width * r
  int32_t width;
  int32_t height;
  int32_t tilewidth;
  int32_t tileheight;
};

// Appends the walls of the grid, column by column, then sorts all walls
// ascending by x.
void buildWalls(const collisionGrid& grid, std::vector<wallSegment>& walls);
// Appends the floors of the grid, row by row, then sorts all floors
// ascending by y.
void buildFloors(const collisionGrid& grid, std::vector<floorSegment>& floors);
