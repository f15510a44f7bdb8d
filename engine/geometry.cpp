// The sine table, box overlap and segment test (engine/geometry.h).
#include "engine/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

void buildSineTable(sineRecord (&table)[256]) {
  double v[256];
  for (int i = 0; i < 256; ++i) {
    // The two products in this order: the exact doubles that come out are
    // part of the table's contract (record 64 is exactly 1).
    v[i] = std::sin(i * 0.00390625 * 6.283185307179586);
  }
  for (int i = 0; i < 256; ++i) {
    table[i].value = v[i];
    table[i].slope = (v[(i + 1) & 255] - v[i]) * 1.52587890625e-05;  // 2^-16
  }
}

const sineRecord* sineTable() {
  struct holder {
    sineRecord records[256];
    holder() { buildSineTable(records); }
  };
  static const holder table;
  return table.records;
}

sinCosResult fastSinCos(double angle) {
  const sineRecord* table = sineTable();
  double turns = angle / 6.283185307179586;
  if (!(std::fabs(turns) < 2147483648.0)) {
    // Outside the 32-bit turn count the truncation below has no value; keep
    // the fraction of a turn instead, and let NaN and infinities answer NaN.
    if (!std::isfinite(turns)) return {std::nan(""), std::nan("")};
    turns = std::fmod(turns, 1.0);
  }
  const int32_t whole = static_cast<int32_t>(turns);
  const double frac = turns - whole;
  // A negative fraction wraps to the upper end of the turn through the mask.
  const uint32_t phase = static_cast<uint32_t>(static_cast<int32_t>(frac * 16777216.0)) & 0xFFFFFFu;
  const uint32_t i = phase >> 16;
  const double r = static_cast<double>(phase & 0xFFFFu);
  const uint32_t j = (i + 64) & 255;
  return {r * table[i].slope + table[i].value, r * table[j].slope + table[j].value};
}

rectOverlapResult rectOverlap(double l1, double b1, double r1, double t1,
                              double l2, double b2, double r2, double t2) {
  rectOverlapResult result;
  if (l1 < r2 && r1 > l2 && b1 > t2 && t1 < b2) {
    result.hit = true;
    result.x = (std::max(l1, l2) + std::min(r1, r2)) * 0.5;
    result.y = (std::min(b1, b2) + std::max(t1, t2)) * 0.5;
  }
  return result;
}

namespace {

bool pointInBox(double x, double y, double left, double bottom, double right, double top) {
  return left <= x && x < right && top <= y && y < bottom;
}

// Whether P1 + d reaches the diagonal from corner a to corner b, seen from P1:
// d = s * A + t * B with s, t >= 0 and s + t >= 1. A zero determinant (P1 on
// the diagonal's line) decides nothing.
bool reachesDiagonal(double dx, double dy, double ax, double ay, double bx, double by) {
  const double det = ax * by - ay * bx;
  if (det == 0) return false;
  const double s = (dx * by - dy * bx) / det;
  const double t = (ax * dy - ay * dx) / det;
  return s >= 0 && t >= 0 && s + t >= 1;
}

}  // namespace

bool segmentHitsBox(double x1, double y1, double x2, double y2,
                    double left, double bottom, double right, double top) {
  if (pointInBox(x1, y1, left, bottom, right, top)) return true;
  if (pointInBox(x2, y2, left, bottom, right, top)) return true;
  const double dx = x2 - x1;
  const double dy = y2 - y1;
  if (reachesDiagonal(dx, dy, left - x1, top - y1, right - x1, bottom - y1)) return true;
  return reachesDiagonal(dx, dy, left - x1, bottom - y1, right - x1, top - y1);
}
