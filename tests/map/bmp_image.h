// A small image file for tests, benchmarks and fuzz targets that need the
// kit to load an image of a given size.
#pragma once

#include <cstdint>
#include <string>

namespace maptest {

// A 24-bit BMP of w x h pixels, all one colour: enough for the kit to load
// an image of that size.
inline std::string bmp(int w, int h) {
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  const uint32_t pixelBytes = uint32_t(rowBytes * h), fileBytes = 54 + pixelBytes;
  std::string out(fileBytes, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = char(v >> (8 * i) & 0xFF);
  };
  auto put16 = [&](size_t at, uint16_t v) {
    out[at] = char(v & 0xFF);
    out[at + 1] = char(v >> 8);
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, fileBytes);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  put16(26, 1);
  put16(28, 24);
  put32(34, pixelBytes);
  for (size_t i = 54; i < out.size(); ++i) out[i] = char(0x40);
  return out;
}

}  // namespace maptest
