// The headless backend: records calls instead of drawing, keeps image pixels
// in memory (so the HSB filter and sizes are real), and takes keyboard,
// pads, window closing and message boxes from the test.
#include <algorithm>
#include <cstring>

#include "platform/kit/headless.h"
#include "platform/kit/internal.h"
#include "platform/kit/pad_keys.h"

namespace kit::headless {
namespace {

// Answers the shared layer's calls out of one HeadlessState: drawing, mode, sound and text-input
// calls become records, while keyboard, pad, window and message box queries return what the test
// has stored. The free functions at the end of the namespace are the test's side of that same
// state. Textures live there too, as plain pixel arrays whose index is the texture id. Shutdown
// clears only the textures, so inputs and records set before kit::init() are still there after it.
struct Texture {
  bool used = false;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

struct HeadlessState {
  std::vector<Record> records;
  bool recording = true;
  std::vector<Texture> textures;
  uint8_t keys[256] = {};
  // Indexed by pad number, 1 to 16; setPad never writes slot 0.
  int pads[17] = {};
  bool closed = false;
  std::function<void(const std::string&, const std::string&)> hook;
  bool messageBoxAvailable = true;
};

HeadlessState& state() { return detail::immortal<HeadlessState>(); }

// Unused slots read 0: a ClipRect fills four and leaves six zeros. The copy has no bound of its
// own, so a list may hold at most 10 values, which DrawQuad uses in full (8 corners, graph,
// transparent).
void record(Op op, std::initializer_list<int> args) {
  HeadlessState& s = state();
  if (!s.recording) return;
  Record& r = s.records.emplace_back();
  r.op = op;
  std::fill(std::begin(r.args), std::end(r.args), 0);
  std::copy(args.begin(), args.end(), r.args);
}

class HeadlessBackend final : public detail::Backend {
 public:
  int init(const Settings&) override { return 0; }
  void shutdown() override { state().textures.clear(); }
  int processMessages() override { return state().closed ? -1 : 0; }
  void clearScreen() override { record(Op::ClearScreen, {}); }
  void flipScreen() override { record(Op::FlipScreen, {}); }

  int createTexture(detail::PixelBuffer image) override {
    // The size is read before the pixels are moved out of the image. The zeros newTexture fills in
    // are then replaced, so image.argb must hold width * height pixels for the row arithmetic in
    // readTexture and writeTexture.
    int id = newTexture(image.width, image.height);
    state().textures[id].pixels = std::move(image.argb);
    return id;
  }
  int createTarget(int width, int height) override { return newTexture(width, height); }
  // The slot stays in the vector, since erasing it would shift the ids of the textures behind it.
  // newTexture hands it out again.
  void destroyTexture(int texture) override {
    Texture& t = state().textures[texture];
    t.used = false;
    t.pixels = {};
  }
  bool readTexture(int texture, int x, int y, int w, int h, uint32_t* argb) override {
    const Texture& t = state().textures[texture];
    // Texture rows are t.width apart, rows in argb only w apart. In a texture 8 wide, x = 2 and y
    // = 1 start at pixel 10. Nothing is clipped here: the rectangle must lie inside the texture.
    for (int r = 0; r < h; ++r)
      std::memcpy(argb + static_cast<size_t>(r) * w, &t.pixels[static_cast<size_t>(y + r) * t.width + x],
                  static_cast<size_t>(w) * 4);
    return true;
  }
  bool writeTexture(int texture, int x, int y, int w, int h, const uint32_t* argb) override {
    Texture& t = state().textures[texture];
    for (int r = 0; r < h; ++r)
      std::memcpy(&t.pixels[static_cast<size_t>(y + r) * t.width + x], argb + static_cast<size_t>(r) * w,
                  static_cast<size_t>(w) * 4);
    return true;
  }

  bool setDrawTarget(int graph, int) override {
    record(Op::DrawTarget, {graph});
    return true;
  }
  void setTransparentColor(int r, int g, int b) override { record(Op::TransparentColor, {r, g, b}); }
  void setClipRect(int l, int t, int r, int b) override { record(Op::ClipRect, {l, t, r, b}); }
  void setBlendMode(int mode, int param) override { record(Op::Blend, {mode, param}); }
  void setSamplingMode(int mode) override { record(Op::Sampling, {mode}); }
  int drawQuad(const int c[8], int graph, const detail::ImageRef* img, bool transparent,
               const detail::DrawState&) override {
    // Recorded before the image is checked, so a draw with a bad handle leaves a record too and
    // then returns -1.
    record(Op::DrawQuad, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], graph, transparent ? 1 : 0});
    return img ? 0 : -1;
  }
  int drawRect(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
               const detail::ImageRef* img, bool transparent, bool mirrored, const detail::DrawState&) override {
    record(Op::DrawRect, {destX, destY, srcX, srcY, width, height, graph, transparent ? 1 : 0, mirrored ? 1 : 0});
    return img ? 0 : -1;
  }
  void noteFilterHSB(const int a[6]) override { record(Op::FilterHSB, {a[0], a[1], a[2], a[3], a[4], a[5]}); }
  void noteSound(detail::SoundCall call, int sound, int value) override {
    switch (call) {
      case detail::SoundCall::Play: record(Op::PlaySound, {sound, value}); break;
      // A stop carries no value, so its second argument stays 0.
      case detail::SoundCall::Stop: record(Op::StopSound, {sound}); break;
      case detail::SoundCall::Volume: record(Op::SoundVolume, {sound, value}); break;
    }
  }

  void readKeyboard(uint8_t out[256]) override { std::memcpy(out, state().keys, 256); }
  // No range check here; kit::getPadState lets only valid pad numbers through.
  int padDevice(int pad) override { return state().pads[pad]; }
  void textInputReset() override { record(Op::TextInputReset, {}); }
  bool messageBox(const std::string& caption, const std::string& text) override {
    // The record is complete before the hook runs, so the hook can already find it in records().
    // With recording off the hook still runs and the answer is the same.
    HeadlessState& s = state();
    if (s.recording) {
      Record& r = s.records.emplace_back();
      r.op = Op::MessageBox;
      std::fill(std::begin(r.args), std::end(r.args), 0);
      r.caption = caption;
      r.text = text;
    }
    if (s.hook) {
      auto hook = s.hook;   // the hook may replace itself
      hook(caption, text);
    }
    return s.messageBoxAvailable;
  }
  int readPixels(bool, int, int, int, int, uint32_t*) override { return -1; }

 private:
  // Takes the lowest free id: with 0, 1 and 2 in use and 1 destroyed, the next texture is 1 again.
  // Growing the vector may move the textures, so callers index it afresh afterwards. New pixels
  // are 0, which is transparent black.
  static int newTexture(int w, int h) {
    auto& ts = state().textures;
    size_t id = 0;
    while (id < ts.size() && ts[id].used) ++id;
    if (id == ts.size()) ts.emplace_back();
    ts[id].used = true;
    ts[id].width = w;
    ts[id].height = h;
    ts[id].pixels.assign(static_cast<size_t>(w) * h, 0);
    return static_cast<int>(id);
  }
};

}  // namespace

detail::Backend& backend() { return detail::immortal<HeadlessBackend>(); }

// A view of the live list, not a snapshot: later calls add to it, and references to single records
// may not survive that.
const std::vector<Record>& records() { return state().records; }
void clearRecords() { state().records.clear(); }
void setRecording(bool on) { state().recording = on; }
Settings settings() { return detail::settings(); }

void setKey(int keyCode, bool down) {
  // 0x80 is the bit DirectInput sets for a key that is held. Codes outside 0 to 255 are ignored.
  if (keyCode >= 0 && keyCode < 256) state().keys[keyCode] = down ? 0x80 : 0;
}
void setPad(int pad, int inputWord) {
  if (pad >= 1 && pad <= 16) state().pads[pad] = inputWord;
}
void setWindowClosed(bool closed) { state().closed = closed; }
void setMessageBoxHook(std::function<void(const std::string&, const std::string&)> hook) {
  state().hook = std::move(hook);
}
void setMessageBoxAvailable(bool available) { state().messageBoxAvailable = available; }
void pullAudio(int16_t* out, size_t frames) { detail::audio::mix(out, frames); }

void reset() {
  HeadlessState& s = state();
  s.records.clear();
  s.recording = true;
  std::memset(s.keys, 0, sizeof s.keys);
  std::fill(std::begin(s.pads), std::end(s.pads), 0);
  s.closed = false;
  s.hook = nullptr;
  s.messageBoxAvailable = true;
  // The key assignments are kept outside HeadlessState, so they need a call of their own.
  detail::resetPadKeys();
}

}  // namespace kit::headless
