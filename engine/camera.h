// The view: a world position shown at the screen's centre point, a zoom
// factor (the proportion) and half the screen size. The main loop rebuilds
// the 3x3 view matrix once per frame; actor drawing and tile layers multiply
// their corner points (column vectors x, y, 1) by it, and map image layers use
// the parallax forms.
//
// The matrices keep their storage inline (bounded uBLAS arrays), so a rebuild
// and every copy a drawer takes of the view allocate nothing.
#pragma once

#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>
#include <cstdint>

namespace xtal { struct Value; }

class CCamera {
 public:
  using matrix3 = boost::numeric::ublas::matrix<double, boost::numeric::ublas::row_major,
                                                boost::numeric::ublas::bounded_array<double, 9>>;
  using vector3 = boost::numeric::ublas::vector<double, boost::numeric::ublas::bounded_array<double, 3>>;

  // Position 0, 0, proportion 1, half screen size 0; the view stays empty
  // (0x0) until the first rebuild.
  CCamera();

  // Per frame, after the input update: view = translation x scale.
  void rebuildView();

  // The view of this frame's rebuild.
  const matrix3& view() const { return view_; }
  // Translation with its offsets multiplied by f.
  matrix3 parallaxTranslation(double f) const;
  // Scale with both factors (proportion - 1) * f + 1, using the proportion of
  // the moment of the call.
  matrix3 parallaxScale(double f) const;
  // parallaxTranslation(f) x parallaxScale(f).
  matrix3 parallax(double f) const;

  // Script-facing members.
  void setScreenSize(int32_t w, int32_t h);
  void setPos(double x, double y);
  double getX() const { return x_; }
  double getY() const { return y_; }
  void setProportion(double p) { proportion_ = p; }
  double getProportion() const { return proportion_; }

  // Defines the script methods on the class object (run once by the runtime
  // when the class is first requested); in engine/script_api.cpp.
  static void bind(xtal::Value cls);

  int32_t halfWidth() const { return halfWidth_; }
  int32_t halfHeight() const { return halfHeight_; }

 private:
  double x_ = 0;
  double y_ = 0;
  double proportion_ = 1.0;
  int32_t halfWidth_ = 0;
  int32_t halfHeight_ = 0;
  matrix3 view_;
  matrix3 translation_;
  matrix3 scale_;
};
