// Fuzz target: the map file "data/map/fuzz/map.json" over arbitrary bytes,
// loaded by CMap under the headless kit, with a small tileset image and an
// actor type (whose start motion exists) beside it. Every input must give a
// map or a mapLoadError, never a crash, a hang or a leak; a map that loads
// is drawn through a moved camera and asked a few collision queries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "actor/actor_manager.h"
#include "actor/library.h"
#include "engine/camera.h"
#include "engine/globals.h"
#include "engine/screen_setup.h"
#include "engine/script_host.h"
#include "map/map.h"
#include "map/spawn.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/map/bmp_image.h"

namespace {

// The game folder. The fuzzer's own paths (corpus, artifacts) may be relative
// to the folder it was started in, so each input enters the game folder only
// while it runs.
std::string g_game;
std::string g_start;

void writeFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/brisen-fuzz-map-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_game = pattern;
  char start[4096];
  if (!getcwd(start, sizeof start)) std::abort();
  g_start = start;
  if (std::system(("mkdir -p " + g_game + "/data/map/fuzz").c_str()) != 0) std::abort();
  // The images the seed maps name.
  for (const char* image : {"t.bmp", "four.bmp", "six.bmp", "sky.bmp", "hills.bmp"})
    writeFile(g_game + "/data/map/fuzz/" + image, maptest::bmp(48, 32));
  kit::headless::install();
  kit::headless::setRecording(false);
  kit::init();
  getScriptHost();
  actorPreset walker;
  walker.motion_map[kSpawnMotion] = {};
  getActorLibrary().types["walker"] = walker;
  getScreenSizeTable()[0] = 800;
  getScreenSizeTable()[1] = 600;
  getCamera().setScreenSize(800, 600);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeFile(g_game + "/data/map/fuzz/map.json", std::string(reinterpret_cast<const char*>(data), size));
  if (chdir(g_game.c_str()) != 0) std::abort();
  try {
    CMap map("fuzz");
    for (double x : {0.0, 300.0, -50.0}) {
      getCamera().setPos(x, x / 2);
      getCamera().rebuildView();
      map.render(0, 1000);
      map.hitWall(false, x, x + 40, x + 20, x);
      map.hitWall(true, x, x + 40, x + 20, x);
      map.hitFloor(false, x, x + 40, x + 20, x, x + 10);
      map.hitFloor(true, x, x + 40, x + 20, x, x + 10);
    }
  } catch (const mapLoadError&) {
  }
  // The spawned actors go (init makes a new pool, so only when there are any).
  if (!getActorManager().list().empty()) getActorManager().init();
  if (chdir(g_start.c_str()) != 0) std::abort();
  return 0;
}
