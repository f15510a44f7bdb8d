// The hue, saturation and brightness filter on ARGB pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit::detail {

// Changes `count` pixels in place: hueType 0 shifts the hue by `hue`
// degrees, 1 sets it to `hue`; saturation and brightness (-255 to 255,
// clamped) are added on a 0-255 scale. Alpha is kept.
void filterHsbPixels(uint32_t* argb, size_t count, int hueType, int hue, int saturation, int brightness);

}  // namespace kit::detail
