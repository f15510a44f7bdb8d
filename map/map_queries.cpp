// The collision queries a moving actor asks of the current map: the first
// wall met by a horizontal sweep, the first floor or ceiling met by a
// vertical one, and, for a downward sweep that meets no floor, the first
// slope line (in file order) that touches the box.
//
// Every comparison is strict. The walls are sorted by x and the floors by y,
// so the first record that passes the test, counted from the end the sweep
// starts at, is the nearest one. Records whose key lies outside the box's
// range on the sweep's axis can never pass, so each scan starts at the first
// key inside that range (a binary search) and stops at the first key past it:
// the answer is the one a full scan from the list's end would give, at the
// cost of the records inside the swept range only.
#include <algorithm>

#include "engine/geometry.h"
#include "map/map.h"

namespace {

// Visits the records whose key lies strictly between low and high, nearest
// to low first when ascending, nearest to high first otherwise; answers the
// key of the first one that `passes` accepts.
template <class Record, class Key, class Passes>
boost::optional<double> firstInRange(const std::vector<Record>& records, Key key, bool ascending, double low,
                                     double high, Passes passes) {
  if (!(low < high)) return boost::none;
  auto keyLess = [&](const Record& r, double v) { return key(r) < v; };
  auto lessKey = [&](double v, const Record& r) { return v < key(r); };
  // [first, last): every record with low < key < high.
  auto first = std::upper_bound(records.begin(), records.end(), low, lessKey);
  auto last = std::lower_bound(first, records.end(), high, keyLess);
  if (ascending) {
    for (auto it = first; it != last; ++it)
      if (passes(*it)) return key(*it);
  } else {
    for (auto it = last; it != first;) {
      --it;
      if (passes(*it)) return key(*it);
    }
  }
  return boost::none;
}

}  // namespace

boost::optional<double> CMap::hitWall(bool towardsLess, double left, double bottom, double right, double top) const {
  return firstInRange(
      walls_, [](const wallSegment& w) { return w.x; }, !towardsLess, left, right,
      [&](const wallSegment& w) { return top < w.yEnd && bottom > w.yStart; });
}

boost::optional<double> CMap::hitFloor(bool towardsLess, double left, double bottom, double right, double top,
                                       double probeX) const {
  boost::optional<double> floor = firstInRange(
      floors_, [](const floorSegment& f) { return f.y; }, !towardsLess, top, bottom,
      [&](const floorSegment& f) { return right > f.xStart && left < f.xEnd; });
  // Floors win over every slope, and slopes never stop an upward sweep.
  if (floor || towardsLess) return floor;
  for (const slopeLine& s : slopes_) {
    if (segmentHitsBox(s.x1, s.y1, s.x2, s.y2, left, bottom, right, top)) return (probeX - s.x1) * s.slope + s.y1;
  }
  return boost::none;
}
