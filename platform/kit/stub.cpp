// Temporary bodies so that other libraries can link while the kit is written.
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace kit {
// The setters drop their arguments: nothing set before init() is kept, and settings() further down
// can't report it.
void setWindowIcon(int) {}
void setArchiveExtension(const std::string&) {}
void setArchiveKey(const std::string&) {}
void setWindowTitle(const std::string&) {}
void setGraphicsMode(int, int, int, int) {}
void setWindowed(bool) {}
void setPresentedRect(int, int, int, int) {}
void setLogOutput(bool) {}
void setWaitVSync(bool) {}
void setRunWhileInactive(bool) {}
void setAllowSecondInstance(bool) {}
void setKeepFpuPrecision(bool) {}
// Fails on each call, so a program that checks for 0 stops here; the test pattern's main returns
// 255 before it loads an image.
int init() { return -1; }
void shutdown() {}
bool initialised() { return false; }
void setDrawTarget(int) {}
void setTransparentColor(int, int, int) {}
void setClipRect(int, int, int, int) {}
// 0 lets a frame loop go on; one that waits for -1 needs another way to end, such as a frame
// count.
int processMessages() { return 0; }
void clearScreen() {}
void flipScreen() {}
int loadImage(const std::string&) { return -1; }
int cutImage(int, int, int, int, int) { return -1; }
// Neither pointer is written, so the caller must check for -1 before it reads a size.
int getImageSize(int, int*, int*) { return -1; }
int releaseImage(int) { return -1; }
int releaseSharedImage(int) { return -1; }
int makeDrawableImage(int, int) { return -1; }
int filterHSB(int, int, int, int, int, int) { return -1; }
void setBlendMode(int, int) {}
void setSamplingMode(int) {}
int drawQuad(int, int, int, int, int, int, int, int, int, bool) { return -1; }
int drawRectGraph(int, int, int, int, int, int, int, bool, bool) { return -1; }
void setSoundLoadMode(int) {}
int loadSound(const std::string&, int) { return -1; }
int64_t getSoundLength(int) { return -1; }
int setSoundLoopPosition(int, int64_t) { return -1; }
int setSoundWrapPosition(int, int64_t) { return -1; }
int playSound(int, int) { return -1; }
int stopSound(int) { return -1; }
int setSoundVolume(int, int) { return -1; }
bool soundPlaying(int) { return false; }
// Clears the whole array because callers may pass an uninitialised KeyState, as the test pattern
// does before it tests Escape.
int getKeyboardState(KeyState& out) { for (auto& k : out) k = 0; return 0; }
int getPadState(int) { return 0; }
void setPadKeyAssignment(int, uint32_t, int, int, int, int) {}
void resetTextInput() {}
void showMessageBox(const std::string&, const std::string&) {}
int fileOpen(const std::string&) { return 0; }
int64_t fileSize(const std::string&) { return -1; }
int64_t fileRead(void*, int64_t, int) { return 0; }
int fileReadLine(char*, int) { return -1; }
// True from the start, for any handle, so a loop that reads until the end of the file stops at
// once.
bool fileEof(int) { return true; }
int fileClose(int) { return -1; }
void useSdlBackend() {}
int readPixels(bool, int, int, int, int, uint32_t*) { return -1; }
}  // namespace kit

namespace kit::headless {
static std::vector<Record> g_records;
void install() {}
// Hands out the list itself, not a copy, so clearRecords() also empties what a caller holds by
// reference.
const std::vector<Record>& records() { return g_records; }
void clearRecords() { g_records.clear(); }
void setRecording(bool) {}
Settings settings() { return {}; }
void setKey(int, bool) {}
void setPad(int, int) {}
void setWindowClosed(bool) {}
void setMessageBoxHook(std::function<void(const std::string&, const std::string&)>) {}
// Each frame is two samples, so out needs room for frames * 2 values: 256 frames write 512 zeros,
// and 0 frames write nothing.
void pullAudio(int16_t* out, size_t frames) { for (size_t i = 0; i < frames * 2; ++i) out[i] = 0; }
void reset() {}
}  // namespace kit::headless
