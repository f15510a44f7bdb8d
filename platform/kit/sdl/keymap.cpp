// SDL scancode -> kit key code, for the US 101 and the Japanese 106/109
// layouts: one table for the US legends, and the few positions whose
// legends the Japanese layout changes.
#include "platform/kit/sdl/keymap.h"

#include <SDL.h>

#include <iterator>

#include "platform/kit/keys.h"

namespace kit::sdl {
namespace {

// Translates a physical key position into the kit's key code by searching constant tables of
// scancode and code pairs. A query for the Japanese layout tries the short table of differing
// legends first and falls back to the full table on a miss, so the short one holds only overrides.
// A query for the US layout goes straight to the full table. Nothing here is modified at run time,
// so the result depends on the two arguments alone and calls may come in any order.
struct KeyEntry {
  SDL_Scancode scancode;
  int code;
};

// Letters, digits and function keys: the scancode and the code share a name.
#define KIT_SAME_KEY(name) {SDL_SCANCODE_##name, kKey##name}

// Also the fallback for the Japanese layout, which is why it has rows for the INTERNATIONAL and
// LANG5 positions. Several scancodes may share one code, as BACKSLASH and NONUSHASH do, but a
// scancode needs just one row: the search stops at the first match, so a second row for it would
// have no effect. Row order is otherwise free, and the array takes its length from the rows.
constexpr KeyEntry kUsKeys[] = {
    KIT_SAME_KEY(1), KIT_SAME_KEY(2), KIT_SAME_KEY(3), KIT_SAME_KEY(4), KIT_SAME_KEY(5), KIT_SAME_KEY(6),
    KIT_SAME_KEY(7), KIT_SAME_KEY(8), KIT_SAME_KEY(9), KIT_SAME_KEY(0), KIT_SAME_KEY(Q), KIT_SAME_KEY(W),
    KIT_SAME_KEY(E), KIT_SAME_KEY(R), KIT_SAME_KEY(T), KIT_SAME_KEY(Y), KIT_SAME_KEY(U), KIT_SAME_KEY(I),
    KIT_SAME_KEY(O), KIT_SAME_KEY(P), KIT_SAME_KEY(A), KIT_SAME_KEY(S), KIT_SAME_KEY(D), KIT_SAME_KEY(F),
    KIT_SAME_KEY(G), KIT_SAME_KEY(H), KIT_SAME_KEY(J), KIT_SAME_KEY(K), KIT_SAME_KEY(L), KIT_SAME_KEY(Z),
    KIT_SAME_KEY(X), KIT_SAME_KEY(C), KIT_SAME_KEY(V), KIT_SAME_KEY(B), KIT_SAME_KEY(N), KIT_SAME_KEY(M),
    KIT_SAME_KEY(F1), KIT_SAME_KEY(F2), KIT_SAME_KEY(F3), KIT_SAME_KEY(F4), KIT_SAME_KEY(F5),
    KIT_SAME_KEY(F6), KIT_SAME_KEY(F7), KIT_SAME_KEY(F8), KIT_SAME_KEY(F9), KIT_SAME_KEY(F10),
    KIT_SAME_KEY(F11), KIT_SAME_KEY(F12), KIT_SAME_KEY(F13), KIT_SAME_KEY(F14), KIT_SAME_KEY(F15),
    {SDL_SCANCODE_ESCAPE, kKeyEscape}, {SDL_SCANCODE_MINUS, kKeyMinus}, {SDL_SCANCODE_EQUALS, kKeyEquals},
    {SDL_SCANCODE_BACKSPACE, kKeyBack}, {SDL_SCANCODE_TAB, kKeyTab}, {SDL_SCANCODE_LEFTBRACKET, kKeyLBracket},
    {SDL_SCANCODE_RIGHTBRACKET, kKeyRBracket}, {SDL_SCANCODE_RETURN, kKeyReturn},
    {SDL_SCANCODE_LCTRL, kKeyLControl}, {SDL_SCANCODE_SEMICOLON, kKeySemicolon},
    {SDL_SCANCODE_APOSTROPHE, kKeyApostrophe}, {SDL_SCANCODE_GRAVE, kKeyGrave},
    {SDL_SCANCODE_LSHIFT, kKeyLShift}, {SDL_SCANCODE_BACKSLASH, kKeyBackslash},
    {SDL_SCANCODE_NONUSHASH, kKeyBackslash}, {SDL_SCANCODE_COMMA, kKeyComma},
    {SDL_SCANCODE_PERIOD, kKeyPeriod}, {SDL_SCANCODE_SLASH, kKeySlash}, {SDL_SCANCODE_RSHIFT, kKeyRShift},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyMultiply}, {SDL_SCANCODE_LALT, kKeyLAlt}, {SDL_SCANCODE_SPACE, kKeySpace},
    {SDL_SCANCODE_CAPSLOCK, kKeyCapital}, {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock},
    {SDL_SCANCODE_SCROLLLOCK, kKeyScroll}, {SDL_SCANCODE_KP_7, kKeyNumpad7}, {SDL_SCANCODE_KP_8, kKeyNumpad8},
    {SDL_SCANCODE_KP_9, kKeyNumpad9}, {SDL_SCANCODE_KP_MINUS, kKeySubtract}, {SDL_SCANCODE_KP_4, kKeyNumpad4},
    {SDL_SCANCODE_KP_5, kKeyNumpad5}, {SDL_SCANCODE_KP_6, kKeyNumpad6}, {SDL_SCANCODE_KP_PLUS, kKeyAdd},
    {SDL_SCANCODE_KP_1, kKeyNumpad1}, {SDL_SCANCODE_KP_2, kKeyNumpad2}, {SDL_SCANCODE_KP_3, kKeyNumpad3},
    {SDL_SCANCODE_KP_0, kKeyNumpad0}, {SDL_SCANCODE_KP_PERIOD, kKeyDecimal},
    {SDL_SCANCODE_NONUSBACKSLASH, kKeyOem102}, {SDL_SCANCODE_INTERNATIONAL2, kKeyKana},
    {SDL_SCANCODE_INTERNATIONAL1, kKeyAbntC1}, {SDL_SCANCODE_INTERNATIONAL4, kKeyConvert},
    {SDL_SCANCODE_INTERNATIONAL5, kKeyNoConvert}, {SDL_SCANCODE_INTERNATIONAL3, kKeyYen},
    {SDL_SCANCODE_LANG5, kKeyKanji}, {SDL_SCANCODE_KP_EQUALS, kKeyNumpadEquals},
    {SDL_SCANCODE_KP_ENTER, kKeyNumpadEnter}, {SDL_SCANCODE_RCTRL, kKeyRControl},
    {SDL_SCANCODE_KP_COMMA, kKeyNumpadComma}, {SDL_SCANCODE_KP_DIVIDE, kKeyDivide},
    {SDL_SCANCODE_PRINTSCREEN, kKeySysRq}, {SDL_SCANCODE_RALT, kKeyRAlt}, {SDL_SCANCODE_PAUSE, kKeyPause},
    {SDL_SCANCODE_HOME, kKeyHome}, {SDL_SCANCODE_UP, kKeyUp}, {SDL_SCANCODE_PAGEUP, kKeyPrior},
    {SDL_SCANCODE_LEFT, kKeyLeft}, {SDL_SCANCODE_RIGHT, kKeyRight}, {SDL_SCANCODE_END, kKeyEnd},
    {SDL_SCANCODE_DOWN, kKeyDown}, {SDL_SCANCODE_PAGEDOWN, kKeyNext}, {SDL_SCANCODE_INSERT, kKeyInsert},
    {SDL_SCANCODE_DELETE, kKeyDelete}, {SDL_SCANCODE_LGUI, kKeyLWin}, {SDL_SCANCODE_RGUI, kKeyRWin},
    {SDL_SCANCODE_APPLICATION, kKeyApps},
};

#undef KIT_SAME_KEY

// The Japanese legends, where they differ (the comment gives the legend).
constexpr KeyEntry kJapaneseKeys[] = {
    {SDL_SCANCODE_EQUALS, kKeyCircumflex},       // ^
    {SDL_SCANCODE_LEFTBRACKET, kKeyAt},          // @
    {SDL_SCANCODE_RIGHTBRACKET, kKeyLBracket},   // [
    {SDL_SCANCODE_APOSTROPHE, kKeyColon},        // :
    {SDL_SCANCODE_GRAVE, kKeyKanji},             // hankaku/zenkaku
    {SDL_SCANCODE_BACKSLASH, kKeyRBracket},      // ] beside Return
    {SDL_SCANCODE_NONUSHASH, kKeyRBracket},      // the same key on other keyboards
    {SDL_SCANCODE_INTERNATIONAL1, kKeyBackslash},  // ro (backslash) beside right Shift
};

// Linear search over the half-open range from begin to end; an empty range gives -1. The scancode
// is compared and never used as an index, so a negative or very large value is simply a miss.
int lookUp(const KeyEntry* begin, const KeyEntry* end, int scancode) {
  for (const KeyEntry* e = begin; e != end; ++e)
    if (e->scancode == scancode) return e->code;
  // A miss is -1 rather than 0 so that the caller can tell it from a stored code. This relies on
  // the tables holding no negative codes.
  return -1;
}

}  // namespace

int keyCodeForScancode(int scancode, bool japaneseLayout) {
  // Must come before the full table, which has its own rows for these positions. RIGHTBRACKET
  // gives kKeyLBracket here, but kKeyRBracket when japaneseLayout is false.
  if (japaneseLayout) {
    const int code = lookUp(std::begin(kJapaneseKeys), std::end(kJapaneseKeys), scancode);
    // A miss falls through: Q has no override, so it gets kKeyQ from the full table in both
    // layouts.
    if (code >= 0) return code;
  }
  const int code = lookUp(std::begin(kUsKeys), std::end(kUsKeys), scancode);
  // Turns the internal -1 into the 0 that callers get for an unknown key.
  return code >= 0 ? code : 0;
}

}  // namespace kit::sdl
