// The SDL2 backend: a window with an SDL_Renderer, the back buffer as a
// render-target texture that each flip shows (the presented part of it)
// over the whole window, images as textures, SDL game controllers as pads,
// the frame pacing. Its audio device and keyboard map have files of their own.
#include <SDL.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/kit/frame_pacing.h"
#include "platform/kit/internal.h"
#include "platform/kit/sdl/audio_device.h"
#include "platform/kit/sdl/keymap.h"

namespace kit::sdl {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStickDeadZone = 11500;     // about 35% of the stick's travel
constexpr int kTriggerThreshold = 16384;  // half way
constexpr int kPadSlots = 16;

// The X server went away (closed, crashed, a lost connection). Xlib would
// exit() from inside its own call, with its display lock held, and the exit
// handlers' SDL calls would then wait on that lock for ever; the game ends
// at once instead.
int onDisplayLost(Display*) {
  std::fputs("kit: the connection to the display was lost\n", stderr);
  std::_Exit(255);
}

struct Texture {
  SDL_Texture* tex = nullptr;
  bool target = false;
  bool opaque = false;   // every pixel has alpha 255: no blending needed
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // a copy of a loaded image (render targets keep none)
};

class SdlBackend final : public detail::Backend {
 public:
  int init(const Settings& settings) override {
    settings_ = settings;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      std::fprintf(stderr, "kit: no video: %s\n", SDL_GetError());
      return -1;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driverChosen() && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      // SDL falls back to these when no display can be reached; their
      // window is seen by nobody. They serve only where asked for by name.
      std::fprintf(stderr, "kit: no display to open the window on (%s)\n", displayProblem());
      SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
      return -1;
    }
    if (driver && std::strcmp(driver, "x11") == 0) XSetIOErrorHandler(onDisplayLost);
    // A game that runs while inactive also reads its pads then.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, settings.runWhileInactive ? "1" : "0");
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);   // no controllers: every pad reads 0
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    width_ = std::max(settings.width, 1);
    height_ = std::max(settings.height, 1);
    Uint32 flags = SDL_WINDOW_SHOWN;
    SDL_Rect place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED), width_, height_};
    if (!settings.windowed) {
      // Full screen over the desktop. The window is also made borderless at
      // the screen's size, because without a window manager (a bare X
      // server) nobody would resize it for the full-screen state.
      flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
      SDL_Rect bounds;
      if (SDL_GetDisplayBounds(0, &bounds) == 0) place = bounds;
    }
    std::string title = detail::sjisToUtf8(settings.title);
    window_ = SDL_CreateWindow(title.c_str(), place.x, place.y, place.w, place.h, flags);
    if (!window_) return fail("window");
    // The display's vertical sync serves only where it beats at the game's
    // own rate; the flip-time grid paces every frame in any case.
    paced_ = settings.waitVSync;
    grid_ = detail::FrameGrid(settings.refreshRate);
    const bool vsync = paced_ && displayRate() == settings.refreshRate;
    Uint32 rflags = SDL_RENDERER_TARGETTEXTURE | (vsync ? SDL_RENDERER_PRESENTVSYNC : 0);
    renderer_ = SDL_CreateRenderer(window_, -1, rflags | SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, rflags | SDL_RENDERER_SOFTWARE);
    if (!renderer_) return fail("renderer");
    backBuffer_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width_, height_);
    if (!backBuffer_) return fail("back buffer");
    SDL_SetTextureBlendMode(backBuffer_, SDL_BLENDMODE_NONE);
    subtract_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_SRC_ALPHA, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_REV_SUBTRACT,
                                           SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    invert_ = SDL_ComposeCustomBlendMode(SDL_BLENDFACTOR_ONE_MINUS_DST_COLOR, SDL_BLENDFACTOR_ZERO, SDL_BLENDOPERATION_ADD,
                                         SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
    target_ = -1;
    clipSet_ = false;
    selectTarget();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    closed_ = false;
    buildKeymap();
    for (int i = 0; i < SDL_NumJoysticks(); ++i) openController(i);
    openAudioDevice();
    return 0;
  }

  void shutdown() override {
    closeAudioDevice();
    for (auto& c : pads_)
      if (c) { SDL_GameControllerClose(c); c = nullptr; }
    for (Texture& t : textures_)
      if (t.tex) SDL_DestroyTexture(t.tex);
    textures_.clear();
    if (backBuffer_) SDL_DestroyTexture(backBuffer_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    backBuffer_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  int processMessages() override {
    std::memset(pressed_, 0, sizeof pressed_);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_KEYDOWN:
          if (e.key.keysym.scancode < SDL_NUM_SCANCODES) pressed_[keymap_[e.key.keysym.scancode]] = 0x80;
          break;
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
          break;
        case SDL_CONTROLLERDEVICEADDED: openController(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED:
          for (auto& c : pads_)
            if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == e.cdevice.which) {
              SDL_GameControllerClose(c);
              c = nullptr;
            }
          break;
        case SDL_KEYMAPCHANGED: buildKeymap(); break;
        default: break;
      }
    }
    return closed_ ? -1 : 0;
  }

  void clearScreen() override {
    if (target_ < 0) SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    else SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
  }

  void flipScreen() override {
    composeWindow();
    if (paced_) {
      const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
      std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(grid_.flipTime(now))));
    }
    SDL_RenderPresent(renderer_);
    selectTarget();
  }

  int createTexture(detail::PixelBuffer image) override {
    SDL_Texture* tex =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, image.width, image.height);
    if (!tex) return -1;
    Texture t;
    t.tex = tex;
    t.width = image.width;
    t.height = image.height;
    t.pixels = std::move(image.argb);
    SDL_UpdateTexture(tex, nullptr, t.pixels.data(), t.width * 4);
    t.opaque = std::all_of(t.pixels.begin(), t.pixels.end(), [](uint32_t p) { return p >> 24 == 255; });
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    return add(std::move(t));
  }

  int createTarget(int width, int height) override {
    SDL_Texture* tex = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!tex) return -1;
    SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetRenderTarget(renderer_, tex);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 0);
    SDL_RenderClear(renderer_);
    Texture t;
    t.tex = tex;
    t.target = true;
    t.width = width;
    t.height = height;
    int id = add(std::move(t));
    selectTarget();
    return id;
  }

  void destroyTexture(int texture) override {
    Texture& t = textures_[texture];
    if (target_ == texture) { target_ = -1; selectTarget(); }
    if (t.tex) SDL_DestroyTexture(t.tex);
    t = Texture{};
  }

  bool readTexture(int texture, int x, int y, int w, int h, uint32_t* argb) override {
    Texture& t = textures_[texture];
    if (!t.target) {
      for (int r = 0; r < h; ++r)
        std::memcpy(argb + static_cast<size_t>(r) * w, &t.pixels[static_cast<size_t>(y + r) * t.width + x],
                    static_cast<size_t>(w) * 4);
      return true;
    }
    SDL_SetRenderTarget(renderer_, t.tex);
    SDL_Rect rect{x, y, w, h};
    bool ok = SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_ARGB8888, argb, w * 4) == 0;
    selectTarget();
    return ok;
  }

  bool writeTexture(int texture, int x, int y, int w, int h, const uint32_t* argb) override {
    Texture& t = textures_[texture];
    SDL_Rect rect{x, y, w, h};
    if (!t.target) {
      for (int r = 0; r < h; ++r)
        std::memcpy(&t.pixels[static_cast<size_t>(y + r) * t.width + x], argb + static_cast<size_t>(r) * w,
                    static_cast<size_t>(w) * 4);
      t.opaque = std::all_of(t.pixels.begin(), t.pixels.end(), [](uint32_t p) { return p >> 24 == 255; });
    }
    return SDL_UpdateTexture(t.tex, &rect, argb, w * 4) == 0;
  }

  bool setDrawTarget(int, int texture) override {
    if (texture >= 0 && !textures_[texture].target) return false;   // a loaded image
    target_ = texture;
    clipSet_ = false;   // a new target is drawn whole until clipped again
    selectTarget();
    return true;
  }

  void setTransparentColor(int, int, int) override {}

  void setClipRect(int left, int top, int right, int bottom) override {
    clipSet_ = true;
    clip_ = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
    SDL_RenderSetClipRect(renderer_, &clip_);
  }

  void setBlendMode(int, int) override {}
  void setSamplingMode(int) override {}

  int drawQuad(const int c[8], int, const detail::ImageRef* img, bool transparent,
               const detail::DrawState& state) override {
    if (!img) return -1;
    Texture& t = textures_[img->texture];
    prepare(t, transparent, state);
    SDL_Rect src{img->x, img->y, img->width, img->height};
    // An axis-aligned quad (possibly mirrored) is a plain copy: exact and fast.
    if (c[1] == c[3] && c[5] == c[7] && c[0] == c[6] && c[2] == c[4]) {
      int flip = (c[2] < c[0] ? SDL_FLIP_HORIZONTAL : 0) | (c[7] < c[1] ? SDL_FLIP_VERTICAL : 0);
      SDL_Rect dst{std::min(c[0], c[2]), std::min(c[1], c[7]), std::abs(c[2] - c[0]), std::abs(c[7] - c[1])};
      if (dst.w == 0 || dst.h == 0) return 0;
      return SDL_RenderCopyEx(renderer_, t.tex, &src, &dst, 0.0, nullptr, static_cast<SDL_RendererFlip>(flip)) == 0 ? 0 : -1;
    }
    // Any other shape: two textured triangles. (SDL's software renderer maps
    // the texture onto them only to within about a texel.)
    const float u0 = static_cast<float>(img->x) / t.width, v0 = static_cast<float>(img->y) / t.height;
    const float u1 = static_cast<float>(img->x + img->width) / t.width;
    const float v1 = static_cast<float>(img->y + img->height) / t.height;
    const SDL_Color white{255, 255, 255, 255};
    SDL_Vertex v[4] = {
        {{static_cast<float>(c[0]), static_cast<float>(c[1])}, white, {u0, v0}},
        {{static_cast<float>(c[2]), static_cast<float>(c[3])}, white, {u1, v0}},
        {{static_cast<float>(c[4]), static_cast<float>(c[5])}, white, {u1, v1}},
        {{static_cast<float>(c[6]), static_cast<float>(c[7])}, white, {u0, v1}},
    };
    // The alpha modulation goes into the vertex colours (and only there).
    Uint8 alpha = 255;
    SDL_GetTextureAlphaMod(t.tex, &alpha);
    SDL_SetTextureAlphaMod(t.tex, 255);
    for (SDL_Vertex& vx : v) vx.color.a = alpha;
    static const int kIndices[6] = {0, 1, 2, 0, 2, 3};
    return SDL_RenderGeometry(renderer_, t.tex, v, 4, kIndices, 6) == 0 ? 0 : -1;
  }

  int drawRect(int destX, int destY, int, int, int, int, int, const detail::ImageRef* img, bool transparent,
               bool mirrored, const detail::DrawState& state) override {
    if (!img) return -1;
    Texture& t = textures_[img->texture];
    prepare(t, transparent, state);
    SDL_Rect src{img->x, img->y, img->width, img->height};
    SDL_Rect dst{destX, destY, img->width, img->height};
    return SDL_RenderCopyEx(renderer_, t.tex, &src, &dst, 0.0, nullptr, mirrored ? SDL_FLIP_HORIZONTAL : SDL_FLIP_NONE) == 0
               ? 0 : -1;
  }

  void noteFilterHSB(const int*) override {}
  void noteSound(detail::SoundCall, int, int) override {}

  void readKeyboard(uint8_t out[256]) override {
    std::memset(out, 0, 256);
    int n = 0;
    const Uint8* ks = SDL_GetKeyboardState(&n);
    for (int s = 0; s < n && s < SDL_NUM_SCANCODES; ++s)
      if (ks[s] && keymap_[s]) out[keymap_[s]] = 0x80;
    // A key pressed and released within one message pass still reads as
    // down until the next pass, so that a quick tap is never lost.
    for (int k = 1; k < 256; ++k) out[k] |= pressed_[k];
  }

  int padDevice(int pad) override {
    SDL_GameController* c = pads_[pad - 1];
    if (!c) return 0;
    uint32_t w = 0;
    auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
    const int lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    const int ly = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    if (button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || ly > kStickDeadZone) w |= 0x1;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || lx < -kStickDeadZone) w |= 0x2;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || lx > kStickDeadZone) w |= 0x4;
    if (button(SDL_CONTROLLER_BUTTON_DPAD_UP) || ly < -kStickDeadZone) w |= 0x8;
    // Buttons 1 to 23 from 0x10 on; the order is listed in the README.
    static const SDL_GameControllerButton kButtons[] = {
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK,
    };
    uint32_t bit = 0x10;
    for (SDL_GameControllerButton b : kButtons) {
      if (button(b)) w |= bit;
      bit <<= 1;
    }
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold) w |= 0x4000;
    if (SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold) w |= 0x8000;
    static const SDL_GameControllerButton kMore[] = {
        SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_MISC1, SDL_CONTROLLER_BUTTON_PADDLE1,
        SDL_CONTROLLER_BUTTON_PADDLE2, SDL_CONTROLLER_BUTTON_PADDLE3, SDL_CONTROLLER_BUTTON_PADDLE4,
        SDL_CONTROLLER_BUTTON_TOUCHPAD,
    };
    bit = 0x10000;
    for (SDL_GameControllerButton b : kMore) {
      if (button(b)) w |= bit;
      bit <<= 1;
    }
    return static_cast<int>(w);
  }

  void textInputReset() override {
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_StopTextInput();
  }

  bool messageBox(const std::string& caption, const std::string& text) override {
    std::string c = detail::sjisToUtf8(caption), t = detail::sjisToUtf8(text);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, c.c_str(), t.c_str(), window_) == 0) return true;
    // No display to show it on, or no font for it: the text goes to stderr.
    std::fprintf(stderr, "%s\n%s\n(no message box: %s)\n", c.c_str(), t.c_str(), SDL_GetError());
    return false;
  }

  int readPixels(bool screen, int x, int y, int w, int h, uint32_t* argb) override {
    int ok;
    if (screen) {
      composeWindow();
      int ow = 0, oh = 0;
      SDL_GetRendererOutputSize(renderer_, &ow, &oh);
      if (x < 0 || y < 0 || x + w > ow || y + h > oh) { selectTarget(); return -1; }
    } else {
      if (x < 0 || y < 0 || x + w > width_ || y + h > height_) return -1;
      SDL_SetRenderTarget(renderer_, backBuffer_);
    }
    SDL_Rect rect{x, y, w, h};
    ok = SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_ARGB8888, argb, w * 4);
    selectTarget();
    return ok == 0 ? 0 : -1;
  }

 private:
  int fail(const char* what) {
    std::fprintf(stderr, "kit: no %s: %s\n", what, SDL_GetError());
    shutdown();
    return -1;
  }

  int add(Texture&& t) {
    for (size_t i = 0; i < textures_.size(); ++i)
      if (!textures_[i].tex) { textures_[i] = std::move(t); return static_cast<int>(i); }
    textures_.push_back(std::move(t));
    return static_cast<int>(textures_.size()) - 1;
  }

  // Makes the current draw target the renderer's target again, with its clip.
  void selectTarget() {
    SDL_SetRenderTarget(renderer_, target_ < 0 ? backBuffer_ : textures_[target_].tex);
    SDL_RenderSetClipRect(renderer_, clipSet_ ? &clip_ : nullptr);
  }

  // The window picture: the presented part of the back buffer over the
  // whole window; what lies outside the back buffer is black.
  void composeWindow() {
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    int l = 0, t = 0, r = width_, b = height_;
    if (settings_.presentedRectSet) {
      l = settings_.presented[0];
      t = settings_.presented[1];
      r = settings_.presented[2];
      b = settings_.presented[3];
    }
    if (r <= l || b <= t) return;
    // The screen: the whole window, or on a full-screen desktop of another
    // shape the largest centred area of the graphics mode's shape.
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    const double fit = std::min(static_cast<double>(ow) / width_, static_cast<double>(oh) / height_);
    const int aw = std::min(ow, static_cast<int>(width_ * fit + 0.5));
    const int ah = std::min(oh, static_cast<int>(height_ * fit + 0.5));
    const int ax = (ow - aw) / 2, ay = (oh - ah) / 2;
    SDL_Rect src{std::max(l, 0), std::max(t, 0), 0, 0};
    src.w = std::min(r, width_) - src.x;
    src.h = std::min(b, height_) - src.y;
    if (src.w <= 0 || src.h <= 0) return;
    const double sx = static_cast<double>(aw) / (r - l), sy = static_cast<double>(ah) / (b - t);
    SDL_Rect dst{ax + static_cast<int>((src.x - l) * sx + 0.5), ay + static_cast<int>((src.y - t) * sy + 0.5), 0, 0};
    dst.w = ax + static_cast<int>((src.x + src.w - l) * sx + 0.5) - dst.x;
    dst.h = ay + static_cast<int>((src.y + src.h - t) * sy + 0.5) - dst.y;
    SDL_RenderCopy(renderer_, backBuffer_, &src, &dst);
  }

  // The refresh rate of the window's display, 0 where the display gives none.
  int displayRate() const {
    SDL_DisplayMode mode;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return 0;
    return mode.refresh_rate;
  }

  // Whether the video driver was named (SDL_VIDEODRIVER) rather than found.
  static bool driverChosen() {
    const char* chosen = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    return chosen && *chosen;
  }

  static const char* displayProblem() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x || !*x) && (!wayland || !*wayland)) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    return "the display named by DISPLAY or WAYLAND_DISPLAY cannot be reached";
  }

  void prepare(const Texture& t, bool transparent, const detail::DrawState& state) {
    SDL_Texture* tex = t.tex;
    const int param = std::clamp(state.blendParam, 0, 255);
    SDL_BlendMode mode = SDL_BLENDMODE_BLEND;
    int alpha = 255;
    switch (state.blendMode) {
      case kBlendAlpha: alpha = param; break;
      case kBlendAdd: mode = SDL_BLENDMODE_ADD; alpha = param; break;
      case kBlendSub: mode = subtract_; alpha = param; break;
      case kBlendMul: mode = SDL_BLENDMODE_MOD; break;
      case kBlendInvert: mode = invert_; break;
      case kBlendMulAlpha: mode = SDL_BLENDMODE_MUL; alpha = param; break;
      case kBlendAlphaX4: alpha = std::min(param * 4, 255); break;
      case kBlendAddX4: mode = SDL_BLENDMODE_ADD; alpha = std::min(param * 4, 255); break;
      default:   // none, and every unknown number
        // An image without see-through pixels is copied, which is the same
        // picture and much faster (map tiles).
        if (!transparent || t.opaque) mode = SDL_BLENDMODE_NONE;
        break;
    }
    // A renderer without custom blending (the software one) draws those modes
    // as alpha blending rather than not at all.
    if (SDL_SetTextureBlendMode(tex, mode) != 0) SDL_SetTextureBlendMode(tex, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaMod(tex, static_cast<Uint8>(alpha));
    SDL_SetTextureScaleMode(tex, state.sampling == 1 ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  }

  void buildKeymap() {
    const bool japanese = SDL_GetKeyFromScancode(SDL_SCANCODE_LEFTBRACKET) == SDLK_AT ||
                          SDL_GetKeyFromScancode(SDL_SCANCODE_APOSTROPHE) == SDLK_COLON;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) keymap_[s] = static_cast<uint8_t>(keyCodeForScancode(s, japanese));
  }

  void openController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    for (auto* c : pads_)
      if (c && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == id) return;
    for (auto& c : pads_)
      if (!c) { c = SDL_GameControllerOpen(deviceIndex); return; }
  }

  Settings settings_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* backBuffer_ = nullptr;
  int width_ = 0, height_ = 0;
  std::vector<Texture> textures_;
  int target_ = -1;
  bool clipSet_ = false;
  SDL_Rect clip_{};
  SDL_BlendMode subtract_{}, invert_{};
  bool closed_ = false;
  uint8_t keymap_[SDL_NUM_SCANCODES] = {};
  uint8_t pressed_[256] = {};   // keys pressed during the last message pass
  SDL_GameController* pads_[kPadSlots] = {};
  bool paced_ = false;
  detail::FrameGrid grid_;
};

}  // namespace

detail::Backend& backend() { return detail::immortal<SdlBackend>(); }

}  // namespace kit::sdl
