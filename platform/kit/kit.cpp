// The shared layer behind the free functions of kit.h: settings, the image
// handle table, the modes that stay set, and dispatch to the active backend.
#include <algorithm>
#include <cstring>

#include "platform/kit/hsb_filter.h"
#include "platform/kit/image_decode.h"
#include "platform/kit/internal.h"
#include "platform/kit/pad_keys.h"

namespace kit {
namespace {

using detail::Backend;
using detail::ImageRef;

// Keeps the state that does not depend on the backend and passes the rest on to whichever backend
// is active. An image handle names a rectangle of a texture, and several handles may share one
// texture, which is counted and destroyed with its last handle. Drawing calls turn the handle into
// such a rectangle and pass it on with the current modes. Image and target calls need init()
// first, and shutdown() empties the handle table while the backend can still destroy textures.
Backend* g_backend = nullptr;   // null: the SDL backend
bool g_initialised = false;
// Sent along with each draw; shutdown() puts it back to its defaults.
detail::DrawState g_draw;
int g_transparent[3] = {0, 128, 128};
int g_drawTarget = kBackBuffer;

// Image handles start at 1: the engine treats 0 as "no image".
struct Image {
  bool used = false;
  ImageRef ref{};
};
// Entries are only marked unused when released, so indexes stay valid until releaseAllImages
// empties the table.
std::vector<Image> g_images;   // handle = index + 1
std::vector<int> g_textureUsers;   // texture id -> image handles using it

Backend& backend() { return g_backend ? *g_backend : sdl::backend(); }

// Null for 0, negative, too large or released handles. The pointer goes into g_images, so it must
// not be used after addImage, which may move the table.
Image* lookup(int graph) {
  if (graph < 1 || static_cast<size_t>(graph) > g_images.size()) return nullptr;
  Image& im = g_images[graph - 1];
  return im.used ? &im : nullptr;
}

int addImage(const ImageRef& ref) {
  // Texture ids come from the backend and may be reused; by then the count is back at 0, so the
  // new texture starts clean.
  if (ref.texture >= static_cast<int>(g_textureUsers.size())) g_textureUsers.resize(ref.texture + 1, 0);
  ++g_textureUsers[ref.texture];
  // Handles are never reused, so a stale handle fails instead of naming
  // another image.
  g_images.push_back({true, ref});
  return static_cast<int>(g_images.size());
}

void dropImage(int graph) {
  Image& im = g_images[graph - 1];
  im.used = false;
  // The target moves to the back buffer before the texture can be destroyed, so the backend is not
  // left drawing into a texture that is gone.
  if (g_drawTarget == graph) setDrawTarget(kBackBuffer);
  if (--g_textureUsers[im.ref.texture] == 0) backend().destroyTexture(im.ref.texture);
}

void releaseAllImages() {
  for (size_t i = 0; i < g_images.size(); ++i)
    if (g_images[i].used) dropImage(static_cast<int>(i) + 1);
  g_images.clear();
  g_textureUsers.clear();
}

}  // namespace

namespace detail {
Backend& activeBackend() { return backend(); }
Settings& settings() { return immortal<Settings>(); }
}  // namespace detail

// ---- before initialisation ----
void setWindowIcon(int resourceId) { detail::settings().iconId = resourceId; }
void setWindowTitle(const std::string& titleSjis) { detail::settings().title = titleSjis; }
void setGraphicsMode(int width, int height, int depth, int refreshRate) {
  auto& s = detail::settings();
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.refreshRate = refreshRate;
}
void setWindowed(bool windowed) { detail::settings().windowed = windowed; }
void setPresentedRect(int left, int top, int right, int bottom) {
  auto& s = detail::settings();
  s.presentedRectSet = true;
  s.presented[0] = left;
  s.presented[1] = top;
  s.presented[2] = right;
  s.presented[3] = bottom;
}
void setLogOutput(bool on) { detail::settings().logOutput = on; }
void setWaitVSync(bool on) { detail::settings().waitVSync = on; }
void setRunWhileInactive(bool on) { detail::settings().runWhileInactive = on; }
void setAllowSecondInstance(bool on) { detail::settings().allowSecondInstance = on; }
void setKeepFpuPrecision(bool on) { detail::settings().keepFpuPrecision = on; }

int init() {
  // A second call succeeds without reaching the backend, so settings changed in between are not
  // passed to its init().
  if (g_initialised) return 0;
  if (backend().init(detail::settings()) != 0) return -1;
  g_initialised = true;
  g_drawTarget = kBackBuffer;
  return 0;
}

void shutdown() {
  if (!g_initialised) return;
  // Images go first, while the backend still runs and g_initialised is still true: dropImage
  // destroys textures through the backend, and setDrawTarget does nothing once the flag is down.
  releaseAllImages();
  detail::audio::releaseAll();
  backend().shutdown();
  g_initialised = false;
  g_draw = {};
}

bool initialised() { return g_initialised; }

void useSdlBackend() {
  // Must come before the switch, because shutdown() works through backend(), which has to be the
  // one that was running.
  shutdown();
  g_backend = nullptr;
}

namespace headless {
void install() {
  shutdown();
  g_backend = &headless::backend();
}
}  // namespace headless

// ---- after initialisation ----
void setDrawTarget(int graphOrBackBuffer) {
  if (!g_initialised) return;
  int texture = -1;
  if (graphOrBackBuffer != kBackBuffer) {
    Image* im = lookup(graphOrBackBuffer);
    if (!im) return;
    texture = im->ref.texture;
  }
  // The target is remembered only if the backend accepted it, so g_drawTarget keeps naming the one
  // in effect.
  if (backend().setDrawTarget(graphOrBackBuffer, texture)) g_drawTarget = graphOrBackBuffer;
}

// Applies to images loaded from now on; those already loaded had their transparent pixels fixed
// when they were decoded.
void setTransparentColor(int red, int green, int blue) {
  g_transparent[0] = red;
  g_transparent[1] = green;
  g_transparent[2] = blue;
  backend().setTransparentColor(red, green, blue);
}

void setClipRect(int left, int top, int right, int bottom) {
  if (g_initialised) backend().setClipRect(left, top, right, bottom);
}

// ---- frame ----
int processMessages() { return g_initialised ? backend().processMessages() : -1; }
void clearScreen() {
  if (g_initialised) backend().clearScreen();
}
void flipScreen() {
  if (g_initialised) backend().flipScreen();
}

// ---- images ----
int loadImage(const std::string& path) {
  if (!g_initialised) return -1;
  std::vector<uint8_t> bytes;
  detail::PixelBuffer pixels;
  // Packed as 0xRRGGBB, with each part cut to 8 bits: the default 0, 128, 128 gives 0x008080.
  const uint32_t transparent = static_cast<uint32_t>(g_transparent[0] & 255) << 16 |
                               static_cast<uint32_t>(g_transparent[1] & 255) << 8 |
                               static_cast<uint32_t>(g_transparent[2] & 255);
  if (!detail::readWholeFile(path, bytes) || !detail::decodeImage(bytes, transparent, pixels)) return -1;
  // Read before the move, after which the buffer's contents are not to be relied on.
  const int width = pixels.width, height = pixels.height;
  const int texture = backend().createTexture(std::move(pixels));
  if (texture < 0) return -1;
  return addImage({texture, 0, 0, width, height});
}

int cutImage(int x, int y, int width, int height, int sourceGraph) {
  Image* src = lookup(sourceGraph);
  if (!src) return -1;
  const ImageRef s = src->ref;
  if (x < 0 || y < 0 || x >= s.width || y >= s.height || width <= 0 || height <= 0) return -1;
  // Offsets add up, so a cut of a cut points straight into the texture. The size is trimmed to the
  // source: 100 wide from x = 50 of a 120 wide image gives 70. No pixels are copied, and the
  // shared count lets the cut outlive its source handle.
  ImageRef ref{s.texture, s.x + x, s.y + y, std::min(width, s.width - x), std::min(height, s.height - y)};
  return addImage(ref);
}

int getImageSize(int graph, int* width, int* height) {
  Image* im = lookup(graph);
  if (!im) return -1;
  if (width) *width = im->ref.width;
  if (height) *height = im->ref.height;
  return 0;
}

int releaseImage(int graph) {
  if (!lookup(graph)) return -1;
  dropImage(graph);
  return 0;
}

int releaseSharedImage(int graph) {
  Image* im = lookup(graph);
  if (!im) return -1;
  // Releases every handle on this texture, whichever of them was passed in. dropImage only marks
  // entries, so the table can be walked meanwhile, and the last one dropped destroys the texture.
  const int texture = im->ref.texture;
  for (size_t i = 0; i < g_images.size(); ++i)
    if (g_images[i].used && g_images[i].ref.texture == texture) dropImage(static_cast<int>(i) + 1);
  return 0;
}

int makeDrawableImage(int width, int height) {
  if (!g_initialised || width <= 0 || height <= 0) return -1;
  int texture = backend().createTarget(width, height);
  if (texture < 0) return -1;
  return addImage({texture, 0, 0, width, height});
}

int filterHSB(int sourceGraph, int destGraph, int hueType, int hue, int saturation, int brightness) {
  const int args[6] = {sourceGraph, destGraph, hueType, hue, saturation, brightness};
  // Noted before the handles are checked, so calls that fail are seen by the backend too.
  backend().noteFilterHSB(args);
  Image* src = lookup(sourceGraph);
  Image* dst = lookup(destGraph);
  if (!src || !dst) return -1;
  const ImageRef s = src->ref, d = dst->ref;
  // Only the common size is filtered; the rest of a larger destination stays as it was. Since the
  // pixels pass through a buffer, source and destination may be the same image.
  const int w = std::min(s.width, d.width), h = std::min(s.height, d.height);
  static std::vector<uint32_t>& pixels = *new std::vector<uint32_t>;   // reused by every call, never freed
  pixels.resize(static_cast<size_t>(s.width) * s.height);
  if (!backend().readTexture(s.texture, s.x, s.y, s.width, s.height, pixels.data())) return -1;
  // The rows packed to width w, in place (w is at most the source width).
  for (int y = 1; y < h; ++y)
    std::memmove(&pixels[static_cast<size_t>(y) * w], &pixels[static_cast<size_t>(y) * s.width],
                 static_cast<size_t>(w) * sizeof(uint32_t));
  // The rows above were moved in ascending order, each to a place at or before its old one, so no
  // row is overwritten before it is read. From 4 pixels wide to 3, row 1 moves from index 4 to 3,
  // which overlaps and needs memmove.
  detail::filterHsbPixels(pixels.data(), static_cast<size_t>(w) * h, hueType, hue, saturation, brightness);
  return backend().writeTexture(d.texture, d.x, d.y, w, h, pixels.data()) ? 0 : -1;
}

void setBlendMode(int mode, int param) {
  g_draw.blendMode = mode;
  g_draw.blendParam = param;
  backend().setBlendMode(mode, param);
}

void setSamplingMode(int mode) {
  g_draw.sampling = mode;
  backend().setSamplingMode(mode);
}

int drawQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, int graph, bool transparent) {
  const int corners[8] = {x1, y1, x2, y2, x3, y3, x4, y4};
  // A bad handle still reaches the backend, with a null image, so the backend decides the result
  // and can record the call.
  Image* im = g_initialised ? lookup(graph) : nullptr;
  return backend().drawQuad(corners, graph, im ? &im->ref : nullptr, transparent, g_draw);
}

int drawRectGraph(int destX, int destY, int srcX, int srcY, int width, int height, int graph,
                  bool transparent, bool mirrored) {
  Image* im = g_initialised ? lookup(graph) : nullptr;
  ImageRef part{};
  const ImageRef* ref = nullptr;
  if (im) {
    // The part of the source rectangle that lies inside the image.
    const ImageRef& r = im->ref;
    // Example: srcX = -10 and width = 50 on an image 32 wide give x0 = 0 and x1 = 32. Unmirrored,
    // the destination moves right by the 10 columns missing on the left; mirrored, the missing
    // right end comes first, so it moves by 40 - 32 = 8.
    int x0 = std::max(srcX, 0), y0 = std::max(srcY, 0);
    int x1 = std::min(srcX + width, r.width), y1 = std::min(srcY + height, r.height);
    if (x1 > x0 && y1 > y0) {
      part = {r.texture, r.x + x0, r.y + y0, x1 - x0, y1 - y0};
      ref = &part;
      // Keep the part where it would be within the full rectangle.
      destX += mirrored ? (srcX + width) - x1 : x0 - srcX;
      destY += y0 - srcY;
    }
  }
  // The destination is the shifted one, while srcX, srcY, width and height are the caller's; the
  // trimmed rectangle is in ref alone. If nothing overlaps, ref is null and the destination is
  // unchanged.
  return backend().drawRect(destX, destY, srcX, srcY, width, height, graph, ref, transparent, mirrored, g_draw);
}

// ---- input ----
int getKeyboardState(KeyState& out) {
  backend().readKeyboard(out);
  return 0;
}

int getPadState(int pad) {
  // The low 12 bits are the pad number, and the merge flag is tested on the whole argument. A
  // number out of range reads as a pad with nothing pressed.
  const int number = pad & 0xFFF;
  if (number < 1 || number > detail::kPads) return 0;
  int word = backend().padDevice(number);
  if (pad & kPadMergeKeys) word |= getPadKeys(number);
  return word;
}

void resetTextInput() { backend().textInputReset(); }

bool showMessageBox(const std::string& captionSjis, const std::string& textSjis) {
  return backend().messageBox(captionSjis, textSjis);
}

int readPixels(bool screen, int x, int y, int width, int height, uint32_t* argb) {
  // Checked here, so a backend gets a running kit, a buffer and a positive size; argb needs room
  // for width * height pixels.
  if (!g_initialised || !argb || width <= 0 || height <= 0) return -1;
  return backend().readPixels(screen, x, y, width, height, argb);
}

}  // namespace kit
