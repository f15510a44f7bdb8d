// CCamera (engine/camera.h): the view matrix and its parallax forms.
#include "engine/camera.h"

#include <boost/numeric/ublas/operation.hpp>

namespace ublas = boost::numeric::ublas;

CCamera::CCamera() : translation_(3, 3), scale_(3, 3) {
  translation_.assign(ublas::identity_matrix<double>(3));
  scale_.assign(ublas::zero_matrix<double>(3, 3));
  scale_(2, 2) = 1.0;
}

void CCamera::rebuildView() {
  // Puts the camera position at the half-size point: with halfWidth_ 320, proportion_ 2 and x_ 100
  // the offset is 120, and 2 * 100 + 120 = 320.
  translation_(0, 2) = halfWidth_ - proportion_ * x_;
  translation_(1, 2) = halfHeight_ - proportion_ * y_;
  scale_(0, 0) = proportion_;
  scale_(1, 1) = proportion_;
  // noalias() assigns without a temporary, so view_ must already be 3x3; only the first rebuild
  // has to resize it.
  if (view_.size1() != 3) view_.resize(3, 3, false);
  ublas::noalias(view_) = ublas::prod(translation_, scale_);
}

CCamera::matrix3 CCamera::parallaxTranslation(double f) const {
  // These offsets date from the last rebuildView(); a setPos() since then does not show in them.
  matrix3 m = translation_;
  m(0, 2) *= f;
  m(1, 2) *= f;
  return m;
}

CCamera::matrix3 CCamera::parallaxScale(double f) const {
  matrix3 m = scale_;
  // f = 0 gives 1 (no zoom) and f = 1 the full proportion; proportion 2 with f = 0.5 gives 1.5.
  const double s = (proportion_ - 1.0) * f + 1.0;
  m(0, 0) = s;
  m(1, 1) = s;
  return m;
}

CCamera::matrix3 CCamera::parallax(double f) const {
  matrix3 m(3, 3);
  ublas::noalias(m) = ublas::prod(parallaxTranslation(f), parallaxScale(f));
  return m;
}

void CCamera::setScreenSize(int32_t w, int32_t h) {
  halfWidth_ = w / 2;  // C++ division truncates toward zero: -3 / 2 == -1
  halfHeight_ = h / 2;
}

void CCamera::setPos(double x, double y) {
  x_ = x;
  y_ = y;
}
