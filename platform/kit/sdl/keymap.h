// The SDL backend's keyboard map: SDL scancodes onto the kit's key codes
// (platform/kit/keys.h).
#pragma once

namespace kit::sdl {

// The key code that the key at SDL scancode `scancode` (an SDL_Scancode value)
// has, or 0 for a key the kit does not know. Scancodes name physical key
// positions; on the Japanese 106/109 layout several positions carry other
// legends (the key right of L's neighbour is the colon, the key left of
// right Shift is the backslash, ...), so the layout chooses the code.
int keyCodeForScancode(int scancode, bool japaneseLayout);

}  // namespace kit::sdl
