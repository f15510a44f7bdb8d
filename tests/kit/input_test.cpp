// Key-code table, pad key assignment and pad words, through the headless backend.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "platform/kit/keys.h"
#include "platform/kit/sdl/keymap.h"
#include "tests/support/kit_fixtures.h"

namespace {

TEST(KeyTable, ScancodesMapToKeyCodesOnBothLayouts) {
  // Keys with the same code on both layouts: scancode, code.
  const int same[][2] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_SPACE, 0x39},
      {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD},
      {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_6, 0x4D},
      {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35}, {SDL_SCANCODE_SEMICOLON, 0x27},
      {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_INTERNATIONAL4, 0x79},
      {SDL_SCANCODE_INTERNATIONAL5, 0x7B}, {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_KP_ENTER, 0x9C},
      {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_DELETE, 0xD3},
  };
  for (const auto& [scancode, code] : same) {
    SCOPED_TRACE(SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)));
    EXPECT_EQ(kit::sdl::keyCodeForScancode(scancode, false), code);
    EXPECT_EQ(kit::sdl::keyCodeForScancode(scancode, true), code);
  }
  // The keys whose legends the Japanese layout changes: scancode, US, Japanese.
  const int changed[][3] = {
      {SDL_SCANCODE_APOSTROPHE, 0x28, 0x92},      // colon
      {SDL_SCANCODE_INTERNATIONAL1, 0x73, 0x2B},  // backslash (ro)
      {SDL_SCANCODE_BACKSLASH, 0x2B, 0x1B},       // right bracket beside Return
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B, 0x1A}, {SDL_SCANCODE_LEFTBRACKET, 0x1A, 0x91},
      {SDL_SCANCODE_EQUALS, 0x0D, 0x90}, {SDL_SCANCODE_GRAVE, 0x29, 0x94},
  };
  for (const auto& [scancode, us, japanese] : changed) {
    SCOPED_TRACE(SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode)));
    EXPECT_EQ(kit::sdl::keyCodeForScancode(scancode, false), us);
    EXPECT_EQ(kit::sdl::keyCodeForScancode(scancode, true), japanese);
  }
  EXPECT_EQ(kit::sdl::keyCodeForScancode(SDL_SCANCODE_UNKNOWN, false), 0);
}

TEST(KeyTable, EveryUsualKeyHasItsOwnCodeOnEachLayout) {
  // No two scancodes of the table share a code, so no key hides another.
  for (bool japanese : {false, true}) {
    int owner[256] = {};
    for (int s = 1; s < SDL_NUM_SCANCODES; ++s) {
      int code = kit::sdl::keyCodeForScancode(s, japanese);
      if (!code || s == SDL_SCANCODE_NONUSHASH || s == SDL_SCANCODE_LANG5) continue;   // aliases
      EXPECT_EQ(owner[code], 0) << "code " << code << " of " << s << " and " << owner[code];
      owner[code] = s;
    }
    int known = 0;
    for (int c : owner) known += c != 0;
    EXPECT_GE(known, 104);   // a full 101-key board and the Japanese extras
  }
}

class PadTest : public kit_fixtures::HeadlessKitTest {
 protected:
  int merged(int pad) { return kit::getPadState(pad | kit::kPadMergeKeys); }
};

TEST_F(PadTest, DefaultKeysOfPadOne) {
  struct { int key; int bit; } defaults[] = {
      {kit::kKeyDown, 0x1},  {kit::kKeyNumpad2, 0x1}, {kit::kKeyLeft, 0x2},  {kit::kKeyNumpad4, 0x2},
      {kit::kKeyRight, 0x4}, {kit::kKeyNumpad6, 0x4}, {kit::kKeyUp, 0x8},    {kit::kKeyNumpad8, 0x8},
      {kit::kKeyZ, 0x10},    {kit::kKeyX, 0x20},      {kit::kKeyC, 0x40},    {kit::kKeyA, 0x80},
      {kit::kKeyS, 0x100},   {kit::kKeyD, 0x200},     {kit::kKeyQ, 0x400},   {kit::kKeyW, 0x800},
      {kit::kKeyEscape, 0x1000}, {kit::kKeySpace, 0x2000},
  };
  for (auto d : defaults) {
    SCOPED_TRACE(d.key);
    kit::headless::setKey(d.key, true);
    EXPECT_EQ(merged(1), d.bit);
    EXPECT_EQ(kit::getPadKeys(1), d.bit);
    EXPECT_EQ(kit::getPadState(1), 0);     // without the merge flag: the device only
    EXPECT_EQ(merged(2), 0);               // no other pad has keys
    // Released before the next round, because two keys can share a bit: a held Down would hide a
    // dead numpad 2.
    kit::headless::setKey(d.key, false);
  }
  kit::KeyState keys;
  kit::headless::setKey(kit::kKeyEscape, true);
  kit::getKeyboardState(keys);
  // The state array is indexed by key code, and Escape has code 1.
  EXPECT_NE(keys[1], 0);
  EXPECT_EQ(keys[2], 0);
}

TEST_F(PadTest, AssignmentReplacesTheKeysOfThoseBitsOnly) {
  kit::setPadKeyAssignment(1, 0x1, kit::kKeyDown, -1, -1, -1);   // numpad 2 no longer drives it
  // Each listed key drives the whole mask, not one bit apiece, so colon alone gives 0x10 | 0x20 =
  // 0x30 below. -1 fills the unused key slots.
  kit::setPadKeyAssignment(2, 0x10 | 0x20, kit::kKeyPeriod, kit::kKeyColon, -1, -1);
  kit::headless::setKey(kit::kKeyNumpad2, true);
  EXPECT_EQ(merged(1), 0);
  kit::headless::setKey(kit::kKeyDown, true);
  kit::headless::setKey(kit::kKeyNumpad4, true);   // other bits keep their keys
  // Numpad 2 is still held but adds nothing: Down gives 0x1 and numpad 4 gives 0x2.
  EXPECT_EQ(merged(1), 0x1 | 0x2);
  kit::headless::setKey(kit::kKeyColon, true);
  EXPECT_EQ(merged(2), 0x30);
  EXPECT_EQ(merged(1), 0x3);

  // Device bits and key bits combine; bad pads read 0 and take no keys.
  kit::headless::setPad(2, 0x8 | 0x400);
  EXPECT_EQ(kit::getPadState(2), 0x408);
  // Colon is still down, so 0x408 | 0x30 = 0x438.
  EXPECT_EQ(merged(2), 0x438);
  kit::setPadKeyAssignment(17, 0x1, kit::kKeyZ, -1, -1, -1);
  EXPECT_EQ(kit::getPadState(0), 0);
  EXPECT_EQ(kit::getPadState(17 | kit::kPadMergeKeys), 0);

  kit::headless::reset();   // back to the kit's defaults
  kit::headless::setKey(kit::kKeyNumpad2, true);
  // The reset also releases held keys: numpad 4 was down, and would have made this 0x3.
  EXPECT_EQ(merged(1), 0x1);
  EXPECT_EQ(merged(2), 0);
}

}  // namespace
