// The HSB filter: each pixel goes to hue (degrees), saturation and
// brightness (0 to 1), is changed there and comes back to RGB.
#include "platform/kit/hsb_filter.h"

#include <algorithm>
#include <cmath>

namespace kit::detail {
namespace {

// Takes each pixel apart into hue, saturation and brightness, applies the change and packs it
// again with its alpha bits untouched. The filter loop brings the hue into 0 to below 360 and
// clamps the other two to 0 to 1, the ranges that the way back to RGB relies on.
void rgbToHsb(int r, int g, int b, double& h, double& s, double& v) {
  int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  v = mx / 255.0;
  s = mx == 0 ? 0.0 : (mx - mn) / static_cast<double>(mx);
  // Greys have no hue, and leaving here avoids a division by zero below.
  if (mx == mn) { h = 0; return; }
  double d = mx - mn;
  // Adding 6 keeps the hue positive: for 255, 0, 128 the quotient is about -0.5, which becomes 5.5
  // and so about 330 degrees.
  if (mx == r) h = 60.0 * std::fmod((g - b) / d + 6.0, 6.0);
  else if (mx == g) h = 60.0 * ((b - r) / d + 2.0);
  else h = 60.0 * ((r - g) / d + 4.0);
}

uint32_t hsbToArgb(uint32_t alpha, double h, double s, double v) {
  double c = v * s;
  double hp = h / 60.0;
  double x = c * (1 - std::fabs(std::fmod(hp, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(hp) % 6) {
    case 0: r = c; g = x; break;
    case 1: r = x; g = c; break;
    case 2: g = c; b = x; break;
    case 3: g = x; b = c; break;
    case 4: r = x; b = c; break;
    default: r = c; b = x; break;
  }
  // Lifts all three channels by the same amount so that the largest equals v.
  double m = v - c;
  auto ch = [&](double u) { return static_cast<uint32_t>(std::lround(std::clamp(u + m, 0.0, 1.0) * 255.0)); };
  return alpha | ch(r) << 16 | ch(g) << 8 | ch(b);
}

}  // namespace

void filterHsbPixels(uint32_t* argb, size_t count, int hueType, int hue, int saturation, int brightness) {
  const double ds = std::clamp(saturation, -255, 255) / 255.0;
  const double dv = std::clamp(brightness, -255, 255) / 255.0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t& p = argb[i];
    double hh, ss, vv;
    rgbToHsb(p >> 16 & 255, p >> 8 & 255, p & 255, hh, ss, vv);
    hh = hueType == 1 ? hue : hh + hue;
    // fmod keeps the sign of its argument, hence the second round: -30 becomes 330, and 400
    // becomes 40.
    hh = std::fmod(std::fmod(hh, 360.0) + 360.0, 360.0);
    p = hsbToArgb(p & 0xFF000000u, hh, std::clamp(ss + ds, 0.0, 1.0), std::clamp(vv + dv, 0.0, 1.0));
  }
}

}  // namespace kit::detail
