// Decoding image files (BMP, PNG, JPEG and the other formats SDL_image
// reads) into the kit's pixel buffers.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kit/backend.h"

namespace kit::detail {

// Decodes `bytes` into ARGB pixels. In an image without an alpha channel
// (or colour key) every pixel of the colour `transparentRgb` (0xRRGGBB)
// becomes fully transparent. False for bytes that are no image.
bool decodeImage(const std::vector<uint8_t>& bytes, uint32_t transparentRgb, PixelBuffer& out);

}  // namespace kit::detail
