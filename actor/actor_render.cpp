// CActor::render: the actor's picture, placed by its anchor (the middle of
// its bottom edge), rotated about the actor position, scaled along the
// screen axes, moved to the actor position and, above priority -1000, taken
// through the camera's view; then truncated to integer corners and drawn with
// the kit's four-corner draw (mirrored within the quad when turned). A render
// limit draws the picture's top-left part untransformed instead.
//
// The products are written out (the matrices are S·R, a translation and the
// view, all 3x3 over doubles) in the order a matrix product sums them, so
// the corners are exactly those of the matrix form; nothing is cached
// between frames.
#include <cstdint>

#include "actor/actor.h"
#include "actor/preset.h"
#include "engine/camera.h"
#include "engine/geometry.h"
#include "engine/globals.h"
#include "platform/kit.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

struct point {
  double x, y;
};

// Truncation toward zero; a value beyond the int range (or NaN, from a
// script's absurd scale) is pinned rather than left undefined.
int truncated(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (!(v < 2147483648.0)) return INT32_MAX;
  return int(v);
}

}  // namespace

void CActor::render() const {
  if (graph == -1) return;
  kit::setBlendMode(blend_mode, blend_factor);

  if (render_limit_w != -1 && render_limit_h != -1) {
    kit::drawRectGraph(truncated(x), truncated(y), 0, 0, render_limit_w, render_limit_h, graph, true, false);
    return;
  }

  const double ix = img_x, iy = img_y, hw = img_offset_x, h = img_offset_y;
  point corners[4] = {{ix - hw, iy - h}, {ix + hw, iy - h}, {ix + hw, iy}, {ix - hw, iy}};  // TL TR BR BL

  // M = S·R: S = diag(ts·sx, ts·sy, 1), R = rows (c, -s), (s, c).
  // fastSinCos(0) is exactly (0, 1): the table need not be read then.
  const sinCosResult sc = rotation == 0 ? sinCosResult{0.0, 1.0} : fastSinCos(rotation * kDegreesToRadians);
  const double sx = type->tex_scale * scale_x, sy = type->tex_scale * scale_y;
  const double m00 = sx * sc.cosine, m01 = sx * -sc.sine;
  const double m10 = sy * sc.sine, m11 = sy * sc.cosine;

  // The view applies only to actors of ordinary priority; an empty view
  // (before the first rebuild) counts as the identity.
  const CCamera::matrix3& view = getCamera().view();
  const bool throughCamera = priority > -1000 && view.size1() == 3 && view.size2() == 3;

  int out[8];
  for (int i = 0; i < 4; ++i) {
    const point p = corners[i];
    double px = m00 * p.x + m01 * p.y + x;
    double py = m10 * p.x + m11 * p.y + y;
    if (throughCamera) {
      const double vx = view(0, 0) * px + view(0, 1) * py + view(0, 2);
      const double vy = view(1, 0) * px + view(1, 1) * py + view(1, 2);
      px = vx;
      py = vy;
    }
    out[2 * i] = truncated(px);
    out[2 * i + 1] = truncated(py);
  }

  if (!turned) {
    kit::drawQuad(out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], graph, true);
  } else {
    // The picture's top-left goes to TR, top-right to TL, bottom-right to BL,
    // bottom-left to BR.
    kit::drawQuad(out[2], out[3], out[0], out[1], out[6], out[7], out[4], out[5], graph, true);
  }
}
