/* Screenshots for the end-to-end cases.
 *
 *   e2e_screenshot capture WINDOW OUT.png
 *       writes what the X server shows of the window (its part of the root
 *       window, so that whatever renders into it, the composed picture is
 *       what is read) as a PNG file;
 *   e2e_screenshot compare REFERENCE.png CANDIDATE.png
 *       compares two pictures of one size pixel by pixel and prints the mean
 *       difference per channel and the share of pixels that differ by more
 *       than STRONG in a channel; exit status 0 when the mean is at most
 *       MEAN_LIMIT and that share at most SHARE_LIMIT, 1 when not (or when
 *       the sizes differ), 2 on any other error.
 *
 * The tolerance lets a picture pass that another build of the same drivers
 * filters a little differently, and fails one in which anything moved. */
#include <SDL.h>
#include <SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define STRONG 40         /* a channel difference that is no filtering */
#define MEAN_LIMIT 2.0    /* mean difference per channel, of 255 */
#define SHARE_LIMIT 0.005 /* of the pixels */

static int shift_of(unsigned long mask) {
  int shift = 0;
  while (mask && !(mask & 1)) mask >>= 1, shift++;
  return shift;
}

static int capture(const char* window_text, const char* out) {
  Display* display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "capture: no display\n");
    return 2;
  }
  Window window = (Window)strtoul(window_text, NULL, 0), root = DefaultRootWindow(display), child;
  XWindowAttributes attributes;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(display, window, &attributes) ||
      !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
    fprintf(stderr, "capture: no window %s\n", window_text);
    return 2;
  }
  XImage* image = XGetImage(display, root, x, y, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (!image) {
    fprintf(stderr, "capture: the window's pixels cannot be read\n");
    return 2;
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, image->width, image->height, 24, SDL_PIXELFORMAT_RGB24);
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  for (int row = 0; row < image->height; ++row) {
    Uint8* line = (Uint8*)surface->pixels + row * surface->pitch;
    for (int col = 0; col < image->width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      line[3 * col] = (Uint8)((p & image->red_mask) >> rs);
      line[3 * col + 1] = (Uint8)((p & image->green_mask) >> gs);
      line[3 * col + 2] = (Uint8)((p & image->blue_mask) >> bs);
    }
  }
  const int failed = IMG_SavePNG(surface, out) != 0;
  if (failed) fprintf(stderr, "capture: %s: %s\n", out, IMG_GetError());
  SDL_FreeSurface(surface);
  XDestroyImage(image);
  XCloseDisplay(display);
  return failed ? 2 : 0;
}

static SDL_Surface* load(const char* path) {
  SDL_Surface* loaded = IMG_Load(path);
  if (!loaded) {
    fprintf(stderr, "compare: %s: %s\n", path, IMG_GetError());
    return NULL;
  }
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(loaded);
  return rgb;
}

static int compare(const char* reference_path, const char* candidate_path) {
  SDL_Surface* reference = load(reference_path);
  SDL_Surface* candidate = load(candidate_path);
  if (!reference || !candidate) return 2;
  if (reference->w != candidate->w || reference->h != candidate->h) {
    printf("compare: %s is %d x %d, %s is %d x %d\n", reference_path, reference->w, reference->h, candidate_path,
           candidate->w, candidate->h);
    return 1;
  }
  double total = 0;
  long strong = 0;
  for (int row = 0; row < reference->h; ++row) {
    const Uint8* a = (const Uint8*)reference->pixels + row * reference->pitch;
    const Uint8* b = (const Uint8*)candidate->pixels + row * candidate->pitch;
    for (int col = 0; col < reference->w; ++col) {
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        const int d = abs((int)a[3 * col + c] - (int)b[3 * col + c]);
        total += d;
        if (d > worst) worst = d;
      }
      if (worst > STRONG) strong++;
    }
  }
  const double pixels = (double)reference->w * reference->h;
  const double mean = total / (pixels * 3), share = strong / pixels;
  const int pass = mean <= MEAN_LIMIT && share <= SHARE_LIMIT;
  printf(
      "compare: mean difference %.3f per channel (limit %.1f), %.4f%% of the pixels differ by more than %d "
      "(limit %.2f%%): %s\n",
      mean, MEAN_LIMIT, share * 100, STRONG, SHARE_LIMIT * 100, pass ? "alike" : "different");
  SDL_FreeSurface(reference);
  SDL_FreeSurface(candidate);
  return pass ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "capture") == 0) return capture(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "compare") == 0) return compare(argv[2], argv[3]);
  fprintf(stderr, "usage: %s capture WINDOW OUT.png | compare REFERENCE.png CANDIDATE.png\n", argv[0]);
  return 2;
}
