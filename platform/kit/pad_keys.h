// The pad-key table: which keyboard keys stand for which bits of each pad,
// shared by both backends. kit.h has the public calls (setPadKeyAssignment,
// getPadKeys); these are what the rest of the kit uses.
#pragma once

#include <cstdint>

namespace kit::detail {

constexpr int kPads = 16;

// The keyboard bits of pad 1 to 16 for the key state `keys` (0 for any other pad).
int padKeyBits(int pad, const uint8_t keys[256]);
void resetPadKeys();   // the kit's defaults

}  // namespace kit::detail
