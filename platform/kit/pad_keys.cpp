// The pad-key table: up to four keyboard keys for each of the 32 bits of
// each of the 16 pads, starting from the kit's own keys for pad 1.
#include "platform/kit/pad_keys.h"

#include "platform/kit.h"
#include "platform/kit/internal.h"
#include "platform/kit/keys.h"

namespace kit {
namespace {

constexpr int kKeysPerBit = 4;
int16_t g_padKeys[detail::kPads][32][kKeysPerBit];   // key code, or -1 for none

struct PadKeyDefaults {
  PadKeyDefaults() { detail::resetPadKeys(); }
} g_padKeyDefaults;

}  // namespace

namespace detail {

int padKeyBits(int pad, const uint8_t keys[256]) {
  if (pad < 1 || pad > kPads) return 0;
  uint32_t bits = 0;
  for (int b = 0; b < 32; ++b)
    for (int k = 0; k < kKeysPerBit; ++k) {
      int code = g_padKeys[pad - 1][b][k];
      if (code >= 0 && keys[code]) { bits |= 1u << b; break; }
    }
  return static_cast<int>(bits);
}

void resetPadKeys() {
  for (auto& pad : g_padKeys)
    for (auto& bit : pad)
      for (auto& key : bit) key = -1;
  // The kit's own pad-1 keys: arrows and numeric keypad for the directions,
  // then ten buttons.
  setPadKeyAssignment(1, 0x1, kKeyDown, kKeyNumpad2, -1, -1);
  setPadKeyAssignment(1, 0x2, kKeyLeft, kKeyNumpad4, -1, -1);
  setPadKeyAssignment(1, 0x4, kKeyRight, kKeyNumpad6, -1, -1);
  setPadKeyAssignment(1, 0x8, kKeyUp, kKeyNumpad8, -1, -1);
  const int buttons[] = {kKeyZ, kKeyX, kKeyC, kKeyA, kKeyS, kKeyD, kKeyQ, kKeyW, kKeyEscape, kKeySpace};
  for (int i = 0; i < 10; ++i) setPadKeyAssignment(1, 0x10u << i, buttons[i], -1, -1, -1);
}

}  // namespace detail

void setPadKeyAssignment(int pad, uint32_t bits, int key1, int key2, int key3, int key4) {
  if (pad < 1 || pad > detail::kPads) return;
  const int keys[kKeysPerBit] = {key1, key2, key3, key4};
  for (int b = 0; b < 32; ++b) {
    if (!(bits >> b & 1)) continue;
    for (int k = 0; k < kKeysPerBit; ++k)
      g_padKeys[pad - 1][b][k] = static_cast<int16_t>(keys[k] >= 0 && keys[k] < 256 ? keys[k] : -1);
  }
}

int getPadKeys(int pad) {
  uint8_t keys[256];
  detail::activeBackend().readKeyboard(keys);
  return detail::padKeyBits(pad & 0xFFF, keys);
}

}  // namespace kit
