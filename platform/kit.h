// The game-programming kit: everything the engine draws, plays, reads from
// the keyboard and pads, and reads from data files goes through these calls.
//
// The calls are free functions in namespace `kit`, dispatched to the backend
// that is active (the SDL backend of platform/kit/sdl/ by default, or the
// headless backend of platform/kit/headless/ that tests and benchmarks select
// with kit::headless::install()).
//
// Handles are plain ints: -1 means failure for image and sound handles,
// 0 means failure for file handles. Modes (blend, sampling, draw target, clip)
// stay set until set again. Text handed to the kit is Shift-JIS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit {

// ---- before initialisation -------------------------------------------------
// Calls marked "no effect" are recorded in the settings (the headless
// backend shows them) but change nothing: no backend reads them on Linux.
void setWindowIcon(int resourceId);            // no effect: Linux has no icon resources
void setArchiveExtension(const std::string& extension);  // "dat"
void setArchiveKey(const std::string& key);    // zip password of the archives
void setWindowTitle(const std::string& titleSjis);
// The depth has no effect: the back buffer is always 32-bit ARGB.
void setGraphicsMode(int width, int height, int depth, int refreshRate);
void setWindowed(bool windowed);               // false: full screen
// The part of the back buffer shown over the whole screen (may start above it).
void setPresentedRect(int left, int top, int right, int bottom);
void setLogOutput(bool on);                    // no effect: the kit keeps no log file
void setWaitVSync(bool on);                    // flips paced (see flipScreen)
void setRunWhileInactive(bool on);
void setAllowSecondInstance(bool on);          // no effect: instances are never limited
void setKeepFpuPrecision(bool on);             // no effect: the kit never changes the FPU mode

int init();       // 0, or -1 when no window or renderer could be made
void shutdown();  // does nothing when init never succeeded
bool initialised();

// ---- after initialisation --------------------------------------------------
constexpr int kBackBuffer = -2;                // draw target of the screen
void setDrawTarget(int graphOrBackBuffer);
void setTransparentColor(int red, int green, int blue);
void setClipRect(int left, int top, int right, int bottom);

// ---- frame -----------------------------------------------------------------
int processMessages();   // 0, or -1 once the window has been closed
void clearScreen();
// Shows the back buffer; with the wait on (setWaitVSync), first waits for
// the frame's point on a steady grid of the refresh rate (frame_pacing.h).
void flipScreen();

// ---- images ----------------------------------------------------------------
int loadImage(const std::string& path);                     // archive-aware
int cutImage(int x, int y, int width, int height, int sourceGraph);
int getImageSize(int graph, int* width, int* height);       // 0, or -1 for a bad handle
int releaseImage(int graph);
int releaseSharedImage(int graph);   // the source and every cut sharing its pixels
int makeDrawableImage(int width, int height);
// hueType 0 shifts the hue by `hue` degrees, 1 sets it; saturation and
// brightness are added, -255 to 255.
int filterHSB(int sourceGraph, int destGraph, int hueType, int hue, int saturation, int brightness);

enum BlendMode {
  kBlendNone = 0, kBlendAlpha = 1, kBlendAdd = 2, kBlendSub = 3, kBlendMul = 4,
  kBlendInvert = 10, kBlendMulAlpha = 11, kBlendAlphaX4 = 12, kBlendAddX4 = 13,
};
void setBlendMode(int mode, int param);   // unknown modes behave as kBlendNone
void setSamplingMode(int mode);           // 0 nearest, 1 bilinear
int drawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4,
             int graph, bool transparent);   // top-left, top-right, bottom-right, bottom-left
int drawRectGraph(int destX, int destY, int srcX, int srcY, int width, int height,
                  int graph, bool transparent, bool mirrored);

// ---- sound -----------------------------------------------------------------
constexpr int kSoundInMemory = 0;
constexpr int kSoundStreamed = 3;
constexpr int kPlayOnce = 1;
constexpr int kPlayLoop = 3;
void setSoundLoadMode(int mode);                     // kept for later loads
int loadSound(const std::string& path, int buffers); // handle or -1
int64_t getSoundLength(int sound);                   // in samples, -1 for a bad handle
int setSoundLoopPosition(int sound, int64_t sample); // 0, or -1 at or past the end
int setSoundWrapPosition(int sound, int64_t sample); // 0, or -1 at or past the end
int playSound(int sound, int playType);              // from the start; -1 plays nothing
int stopSound(int sound);
int setSoundVolume(int sound, int volume);           // 0 to 255, at once
bool soundPlaying(int sound);

// ---- input -----------------------------------------------------------------
using KeyState = uint8_t[256];  // non-zero: key down; indexed by DirectInput key code
int getKeyboardState(KeyState& out);
constexpr int kPadMergeKeys = 0x1000;   // or-ed into the pad number
int getPadState(int pad);               // pad 1 to 16 (| kPadMergeKeys): an input word
// Assign up to four keyboard keys (-1 none) to the given bits of a pad,
// replacing the keys those bits had.
void setPadKeyAssignment(int pad, uint32_t bits, int key1, int key2, int key3, int key4);
void resetTextInput();
// Only the keyboard part of getPadState(pad | kPadMergeKeys): the bits of
// the pad-key table whose assigned keys are down now.
int getPadKeys(int pad);

// ---- message box -----------------------------------------------------------
// Shows a modal box and returns once it is closed; false when no box could be
// shown (no display, or the system refused it).
bool showMessageBox(const std::string& captionSjis, const std::string& textSjis);

// ---- files (from disk, else from the nearest enclosing "<folder>.dat") -----
// A file is read whole when opened or loaded; a larger one than this is
// refused (with a line on standard error), whatever the archive claims.
constexpr int64_t kMaxFileBytes = int64_t{256} << 20;
int fileOpen(const std::string& path);        // handle, 0 on failure
// Bytes: on disk its size, in an archive the size the archive's directory
// gives (nothing is decompressed); -1 when found nowhere.
int64_t fileSize(const std::string& path);
int64_t fileRead(void* buffer, int64_t size, int handle);   // bytes read
// The next line, whole, without its break (LF, CR LF or CR): its length, or
// -1 at the end. The buffer form keeps the line's first 255 bytes (and a
// NUL) and returns how many it kept; the rest of a longer line is skipped,
// never returned as a line of its own.
int64_t fileReadLine(std::string& line, int handle);
int fileReadLine(char* buffer256, int handle);
bool fileEof(int handle);
int fileClose(int handle);

// ---- backends and tests ---------------------------------------------------
// The SDL backend is the default; kit::headless::install() selects the other.
// Either is chosen before init() (a running kit is shut down first).
void useSdlBackend();
// Reads pixels back as 0xAARRGGBB, row by row: from the back buffer, or
// (screen true) from the window picture as the last flip presented it.
// 0, or -1 when the kit is not initialised or the backend keeps no pixels.
int readPixels(bool screen, int x, int y, int width, int height, uint32_t* argb);

}  // namespace kit
