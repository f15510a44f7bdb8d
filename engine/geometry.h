// Small numeric helpers that actors and maps share: a table-driven sine and
// cosine over a 24-bit phase, the strict overlap of two axis-aligned boxes,
// and whether a line segment touches a box.
//
// Boxes are given as left, bottom, right, top with y growing downwards, so
// bottom >= top. None of the helpers reports an error: degenerate boxes
// simply never overlap and contain no point.
#pragma once

// One sample of the sine table: the value at i/256 of a turn and the change
// of value per unit of the 16-bit fraction below the sample index.
struct sineRecord {
  double value;
  double slope;
};

// The 256-record table, built by buildSineTable on first use and never
// changed afterwards (the build is a function-local static, so it happens
// exactly once even if the first users race).
const sineRecord* sineTable();
// Fills a table of 256 records; sineTable() calls it once.
void buildSineTable(sineRecord (&table)[256]);

struct sinCosResult {
  double sine;
  double cosine;
};

// Sine and cosine of an angle in radians by linear interpolation between
// table samples. Angles whose number of turns does not fit in a signed
// 32-bit integer are reduced to their fraction of a turn; a NaN or infinite
// angle gives NaN for both.
sinCosResult fastSinCos(double angle);

struct rectOverlapResult {
  bool hit = false;
  // The centre of the intersection; meaningful only when hit is true.
  double x = 0;
  double y = 0;
};

// Strict overlap: boxes that only share an edge do not overlap, and any NaN
// gives no overlap.
rectOverlapResult rectOverlap(double l1, double b1, double r1, double t1,
                              double l2, double b2, double r2, double t2);

// True when the segment (x1, y1)-(x2, y2) has an end point inside the box
// (left <= x < right, top <= y < bottom) or reaches one of its diagonals.
bool segmentHitsBox(double x1, double y1, double x2, double y2,
                    double left, double bottom, double right, double top);
