// SDL scancode -> kit key code, for the US 101 and the Japanese 106/109
// layouts. The two columns differ only at the positions whose legends the
// Japanese layout changes.
#include "platform/kit/keys.h"

#include <SDL.h>

namespace kit {
namespace {

// One physical key and the kit code it produces on each layout. Both codes are filled in even
// where they agree, so a lookup reads one column and needs no fallback to the other.
struct KeyEntry {
  SDL_Scancode scancode;
  // Keys such as henkan have a code in this column too, so they work whichever layout is chosen:
  // INTERNATIONAL4 gives kKeyConvert in both.
  int us;
  // Where this differs from `us`, the code follows the legend and not the position: BACKSLASH is
  // kKeyRBracket (0x1B) here but kKeyBackslash (0x2B) on the US layout.
  int japanese;
};

// Each scancode has one row, so the order of the rows does not matter; a second row for the same
// scancode would never be reached. A kit code, by contrast, may come from several keys: BACKSLASH
// and NONUSHASH share one, and on the Japanese layout GRAVE and LANG5 both give kKeyKanji. Some
// codes exist on one layout only: on the Japanese one no key gives kKeyEquals, kKeyApostrophe or
// kKeyGrave, so a pad assignment to one of them would not respond.
constexpr KeyEntry kKeyTable[] = {
    {SDL_SCANCODE_ESCAPE, kKeyEscape, kKeyEscape},
    {SDL_SCANCODE_1, kKey1, kKey1}, {SDL_SCANCODE_2, kKey2, kKey2},
    {SDL_SCANCODE_3, kKey3, kKey3}, {SDL_SCANCODE_4, kKey4, kKey4},
    {SDL_SCANCODE_5, kKey5, kKey5}, {SDL_SCANCODE_6, kKey6, kKey6},
    {SDL_SCANCODE_7, kKey7, kKey7}, {SDL_SCANCODE_8, kKey8, kKey8},
    {SDL_SCANCODE_9, kKey9, kKey9}, {SDL_SCANCODE_0, kKey0, kKey0},
    {SDL_SCANCODE_MINUS, kKeyMinus, kKeyMinus},
    {SDL_SCANCODE_EQUALS, kKeyEquals, kKeyCircumflex},        // JP: ^
    {SDL_SCANCODE_BACKSPACE, kKeyBack, kKeyBack},
    {SDL_SCANCODE_TAB, kKeyTab, kKeyTab},
    {SDL_SCANCODE_Q, kKeyQ, kKeyQ}, {SDL_SCANCODE_W, kKeyW, kKeyW},
    {SDL_SCANCODE_E, kKeyE, kKeyE}, {SDL_SCANCODE_R, kKeyR, kKeyR},
    {SDL_SCANCODE_T, kKeyT, kKeyT}, {SDL_SCANCODE_Y, kKeyY, kKeyY},
    {SDL_SCANCODE_U, kKeyU, kKeyU}, {SDL_SCANCODE_I, kKeyI, kKeyI},
    {SDL_SCANCODE_O, kKeyO, kKeyO}, {SDL_SCANCODE_P, kKeyP, kKeyP},
    {SDL_SCANCODE_LEFTBRACKET, kKeyLBracket, kKeyAt},         // JP: @
    {SDL_SCANCODE_RIGHTBRACKET, kKeyRBracket, kKeyLBracket},  // JP: [
    {SDL_SCANCODE_RETURN, kKeyReturn, kKeyReturn},
    {SDL_SCANCODE_LCTRL, kKeyLControl, kKeyLControl},
    {SDL_SCANCODE_A, kKeyA, kKeyA}, {SDL_SCANCODE_S, kKeyS, kKeyS},
    {SDL_SCANCODE_D, kKeyD, kKeyD}, {SDL_SCANCODE_F, kKeyF, kKeyF},
    {SDL_SCANCODE_G, kKeyG, kKeyG}, {SDL_SCANCODE_H, kKeyH, kKeyH},
    {SDL_SCANCODE_J, kKeyJ, kKeyJ}, {SDL_SCANCODE_K, kKeyK, kKeyK},
    {SDL_SCANCODE_L, kKeyL, kKeyL},
    {SDL_SCANCODE_SEMICOLON, kKeySemicolon, kKeySemicolon},
    {SDL_SCANCODE_APOSTROPHE, kKeyApostrophe, kKeyColon},     // JP: :
    {SDL_SCANCODE_GRAVE, kKeyGrave, kKeyKanji},               // JP: hankaku/zenkaku
    {SDL_SCANCODE_LSHIFT, kKeyLShift, kKeyLShift},
    {SDL_SCANCODE_BACKSLASH, kKeyBackslash, kKeyRBracket},    // JP: ] (beside Return)
    {SDL_SCANCODE_NONUSHASH, kKeyBackslash, kKeyRBracket},
    {SDL_SCANCODE_Z, kKeyZ, kKeyZ}, {SDL_SCANCODE_X, kKeyX, kKeyX},
    {SDL_SCANCODE_C, kKeyC, kKeyC}, {SDL_SCANCODE_V, kKeyV, kKeyV},
    {SDL_SCANCODE_B, kKeyB, kKeyB}, {SDL_SCANCODE_N, kKeyN, kKeyN},
    {SDL_SCANCODE_M, kKeyM, kKeyM},
    {SDL_SCANCODE_COMMA, kKeyComma, kKeyComma},
    {SDL_SCANCODE_PERIOD, kKeyPeriod, kKeyPeriod},
    {SDL_SCANCODE_SLASH, kKeySlash, kKeySlash},
    {SDL_SCANCODE_RSHIFT, kKeyRShift, kKeyRShift},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyMultiply, kKeyMultiply},
    {SDL_SCANCODE_LALT, kKeyLAlt, kKeyLAlt},
    {SDL_SCANCODE_SPACE, kKeySpace, kKeySpace},
    {SDL_SCANCODE_CAPSLOCK, kKeyCapital, kKeyCapital},
    {SDL_SCANCODE_F1, kKeyF1, kKeyF1}, {SDL_SCANCODE_F2, kKeyF2, kKeyF2},
    {SDL_SCANCODE_F3, kKeyF3, kKeyF3}, {SDL_SCANCODE_F4, kKeyF4, kKeyF4},
    {SDL_SCANCODE_F5, kKeyF5, kKeyF5}, {SDL_SCANCODE_F6, kKeyF6, kKeyF6},
    {SDL_SCANCODE_F7, kKeyF7, kKeyF7}, {SDL_SCANCODE_F8, kKeyF8, kKeyF8},
    {SDL_SCANCODE_F9, kKeyF9, kKeyF9}, {SDL_SCANCODE_F10, kKeyF10, kKeyF10},
    {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock, kKeyNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kKeyScroll, kKeyScroll},
    {SDL_SCANCODE_KP_7, kKeyNumpad7, kKeyNumpad7}, {SDL_SCANCODE_KP_8, kKeyNumpad8, kKeyNumpad8},
    {SDL_SCANCODE_KP_9, kKeyNumpad9, kKeyNumpad9},
    {SDL_SCANCODE_KP_MINUS, kKeySubtract, kKeySubtract},
    {SDL_SCANCODE_KP_4, kKeyNumpad4, kKeyNumpad4}, {SDL_SCANCODE_KP_5, kKeyNumpad5, kKeyNumpad5},
    {SDL_SCANCODE_KP_6, kKeyNumpad6, kKeyNumpad6},
    {SDL_SCANCODE_KP_PLUS, kKeyAdd, kKeyAdd},
    {SDL_SCANCODE_KP_1, kKeyNumpad1, kKeyNumpad1}, {SDL_SCANCODE_KP_2, kKeyNumpad2, kKeyNumpad2},
    {SDL_SCANCODE_KP_3, kKeyNumpad3, kKeyNumpad3}, {SDL_SCANCODE_KP_0, kKeyNumpad0, kKeyNumpad0},
    {SDL_SCANCODE_KP_PERIOD, kKeyDecimal, kKeyDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, kKeyOem102, kKeyOem102},
    {SDL_SCANCODE_F11, kKeyF11, kKeyF11}, {SDL_SCANCODE_F12, kKeyF12, kKeyF12},
    {SDL_SCANCODE_F13, kKeyF13, kKeyF13}, {SDL_SCANCODE_F14, kKeyF14, kKeyF14},
    {SDL_SCANCODE_F15, kKeyF15, kKeyF15},
    {SDL_SCANCODE_INTERNATIONAL2, kKeyKana, kKeyKana},        // katakana/hiragana
    {SDL_SCANCODE_INTERNATIONAL1, kKeyAbntC1, kKeyBackslash}, // JP: \ (ro, beside right Shift)
    {SDL_SCANCODE_INTERNATIONAL4, kKeyConvert, kKeyConvert},  // henkan
    {SDL_SCANCODE_INTERNATIONAL5, kKeyNoConvert, kKeyNoConvert},  // muhenkan
    {SDL_SCANCODE_INTERNATIONAL3, kKeyYen, kKeyYen},
    {SDL_SCANCODE_LANG5, kKeyKanji, kKeyKanji},
    {SDL_SCANCODE_KP_EQUALS, kKeyNumpadEquals, kKeyNumpadEquals},
    {SDL_SCANCODE_KP_ENTER, kKeyNumpadEnter, kKeyNumpadEnter},
    {SDL_SCANCODE_RCTRL, kKeyRControl, kKeyRControl},
    {SDL_SCANCODE_KP_COMMA, kKeyNumpadComma, kKeyNumpadComma},
    {SDL_SCANCODE_KP_DIVIDE, kKeyDivide, kKeyDivide},
    {SDL_SCANCODE_PRINTSCREEN, kKeySysRq, kKeySysRq},
    {SDL_SCANCODE_RALT, kKeyRAlt, kKeyRAlt},
    {SDL_SCANCODE_PAUSE, kKeyPause, kKeyPause},
    {SDL_SCANCODE_HOME, kKeyHome, kKeyHome},
    {SDL_SCANCODE_UP, kKeyUp, kKeyUp},
    {SDL_SCANCODE_PAGEUP, kKeyPrior, kKeyPrior},
    {SDL_SCANCODE_LEFT, kKeyLeft, kKeyLeft},
    {SDL_SCANCODE_RIGHT, kKeyRight, kKeyRight},
    {SDL_SCANCODE_END, kKeyEnd, kKeyEnd},
    {SDL_SCANCODE_DOWN, kKeyDown, kKeyDown},
    {SDL_SCANCODE_PAGEDOWN, kKeyNext, kKeyNext},
    {SDL_SCANCODE_INSERT, kKeyInsert, kKeyInsert},
    {SDL_SCANCODE_DELETE, kKeyDelete, kKeyDelete},
    {SDL_SCANCODE_LGUI, kKeyLWin, kKeyLWin},
    {SDL_SCANCODE_RGUI, kKeyRWin, kKeyRWin},
    {SDL_SCANCODE_APPLICATION, kKeyApps, kKeyApps},
};

}  // namespace

// The same code can stand for different positions: kKeyLBracket (0x1A) is LEFTBRACKET on the US
// layout and RIGHTBRACKET on the Japanese one. A caller that tracks keys by code must therefore
// use the same layout for a key's press and its release, or the pressed code stays set. Every code
// in the table is below 256, so the result can index a 256-byte key state directly.
int keyCodeForScancode(int scancode, bool japaneseLayout) {
  // The rows are not sorted by scancode, so the search is linear. `scancode` is compared as a
  // plain number: a negative or unknown value simply matches no row.
  for (const KeyEntry& e : kKeyTable)
    if (e.scancode == scancode) return japaneseLayout ? e.japanese : e.us;
  // 0 cannot be mistaken for a key, as the lowest code in the table is kKeyEscape, 0x01.
  return 0;
}

}  // namespace kit
