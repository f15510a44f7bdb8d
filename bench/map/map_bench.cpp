// The map's hot paths on the headless kit (recording off): drawing a
// 500 x 500 map with four tile layers of 16-pixel cells at 800 x 600 through
// the camera (targets: under 1 ms of CPU per frame, no allocation), loading
// that map (target: under 200 ms), and 1,000 actors moving against its
// collision compared with the same actors moving freely.
#include <benchmark/benchmark.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "actor/actor_manager.h"
#include "actor/library.h"
#include "actor/plug_in.h"
#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/screen_setup.h"
#include "engine/script_host.h"
#include "map/map_manager.h"
#include "map/plug_in.h"
#include "map/spawn.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/map/bmp_image.h"
#include "tests/support/allocation_counter.h"

namespace {

constexpr int kCells = 500;
constexpr int kTile = 16;

// Four tile layers of random ids over a 16 x 16 tileset, and a collision
// grid: a floor every 12 rows with gaps, and random blocks above them.
std::string bigMapJson() {
  std::mt19937 random(1);
  std::ostringstream out;
  out << R"({"tilewidth": 16, "tileheight": 16, "width": 500, "height": 500, "properties": {}, "tilesets": [)"
      << R"({"image": "t.bmp", "imagewidth": 256, "imageheight": 256, "tilewidth": 16, "tileheight": 16}], "layers": [)";
  for (int layer = 0; layer < 4; ++layer) {
    out << R"({"type": "tilelayer", "name": "layer)" << layer << R"(", "data": [)";
    for (int i = 0; i < kCells * kCells; ++i) out << (i ? "," : "") << random() % 257;
    out << "]},";
  }
  out << R"({"type": "tilelayer", "name": "collision", "data": [)";
  for (int r = 0; r < kCells; ++r)
    for (int c = 0; c < kCells; ++c) {
      const bool solid = (r % 12 == 11 && c % 40 != 0) || random() % 50 == 0;
      out << (r || c ? "," : "") << (solid ? 1 : 0);
    }
  out << "]}]}";
  return out.str();
}

// A game folder with the big map, the headless kit, the runtime and the
// plug-ins, made once for the whole run.
void prepare() {
  static const bool ready = [] {
    char pattern[] = "/tmp/brisen-bench-map-XXXXXX";
    // The folder goes when the benchmark ends.
    static struct scratchFolder {
      boost::filesystem::path path;
      ~scratchFolder() {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path, ignored);
      }
    } folder{::mkdtemp(pattern)};
    boost::filesystem::current_path(folder.path);
    boost::filesystem::create_directories("data/map/big");
    std::ofstream("data/map/big/map.json", std::ios::binary) << bigMapJson();
    std::ofstream("data/map/big/t.bmp", std::ios::binary) << maptest::bmp(256, 256);
    kit::headless::install();
    kit::headless::setRecording(false);
    kit::init();
    getScriptHost();
    plugInActors(extension());
    plugInMaps(extension());
    getScreenSizeTable()[0] = 800;
    getScreenSizeTable()[1] = 600;
    getCamera().setScreenSize(800, 600);
    getMapManager().set("big");
    return true;
  }();
  (void)ready;
}

void DrawBigMap(benchmark::State& state) {
  prepare();
  const CMap& map = *getMapManager().current();
  CCamera& camera = getCamera();
  double x = 4000, y = 4000;
  const long before = allocation_counter::allocations();
  for (auto _ : state) {
    // The camera wanders over the map's middle, as a scrolling game does.
    x += 3.5;
    y += 1.25;
    if (x > 6000) x = 2000;
    if (y > 6000) y = 2000;
    camera.setPos(x, y);
    camera.rebuildView();
    map.render(0, 1000);
  }
  const long allocated = allocation_counter::allocations() - before;
  if (allocated) state.SkipWithError("drawing allocated");
}
BENCHMARK(DrawBigMap)->Unit(benchmark::kMicrosecond);

void LoadBigMap(benchmark::State& state) {
  prepare();
  for (auto _ : state) {
    CMap map("big");
    benchmark::DoNotOptimize(map.walls().size());
  }
}
BENCHMARK(LoadBigMap)->Unit(benchmark::kMillisecond)->Iterations(5);

// 1,000 actors with gravity walking sideways over the map's middle; each
// iteration is one update pass (their motions hold one picture, so the pass
// is mostly their movement).
void moveActors(benchmark::State& state, bool againstTheMap) {
  prepare();
  actorPreset walker;
  auto picture = std::make_shared<CScriptImg>();
  picture->img_wait = 1 << 30;
  walker.motion_map[kSpawnMotion] = {picture};
  getActorLibrary().types["walker"] = walker;
  CActorManager& actors = getActorManager();
  actors.init();
  std::mt19937 random(2);
  for (int i = 0; i < 1000; ++i) {
    CActor* a = actors.add("walker", kSpawnMotion, 0, nullptr);
    a->x = 1000 + random() % 6000;
    a->y = 1000 + random() % 6000;
    a->hit_boxes[0] = {true, -8, -16, 8, 0, 0};
    a->grav_y = 0.5;
    a->grav_y_limit_on = true;
    a->grav_y_limit = 8;
    a->move_x = random() % 2 ? 1.5 : -1.5;
  }
  actors.update();  // the picture commands run once
  auto current = extension().currentMap;
  if (!againstTheMap) extension().currentMap = nullptr;
  for (auto _ : state) actors.update();
  extension().currentMap = current;
  actors.init();
}

void MoveThousandActorsAgainstTheMap(benchmark::State& state) { moveActors(state, true); }
BENCHMARK(MoveThousandActorsAgainstTheMap)->Unit(benchmark::kMicrosecond);

void MoveThousandActorsFreely(benchmark::State& state) { moveActors(state, false); }
BENCHMARK(MoveThousandActorsFreely)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
