// The map manager: set, get and reset; a failed set that keeps the previous
// map and reports the file and reason to the calling script; the actors of
// object groups, spawned in file order and again on every load; and the
// scene manager's map drawing slot following the current map.
#include "map/map_manager.h"

#include <gtest/gtest.h>

#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/scene_manager.h"
#include "engine/screen_setup.h"
#include "engine/script_api.h"
#include "map/plug_in.h"
#include "map/spawn.h"
#include "map_fixture.h"
#include "tests/actor/actor_fixture.h"

namespace {

using actortest::img;
using actortest::typeBuilder;

// A map with one solid cell (16 pixels) at the origin and the given object
// groups' objects (JSON, already written).
std::string mapWith(const std::string& objects) {
  return R"({"tilewidth": 16, "tileheight": 16, "width": 1, "height": 1, "properties": {}, "tilesets": [],
      "layers": [{"type": "tilelayer", "name": "collision", "data": [1]},
                 {"type": "objectgroup", "name": "spawns", "objects": [)" +
         objects + "]}]}";
}

class MapManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    getScriptHost();
    plugInActors(extension());
    plugInMaps(extension());
    registerScriptClasses();
  }
  void SetUp() override {
    manager.reset();
    getActorManager().init();
    getActorLibrary().types.clear();
    typeBuilder().motion(kSpawnMotion, {img("p", 1000)}).install("walker");
    typeBuilder().motion("other", {img("p", 1000)}).install("no start");
    shelltest::takeErrorText();
  }
  void TearDown() override {
    manager.reset();
    getActorManager().init();
    getSceneManager().clearSlot();
    shelltest::takeErrorText();
  }
  // "x,y,priority" of every live actor, in list order.
  static std::vector<std::string> actors() {
    std::vector<std::string> out;
    for (const CActor& a : getActorManager().list())
      out.push_back(*a.type_name + " " + std::to_string(int(a.x)) + "," + std::to_string(int(a.y)) + "," +
                    std::to_string(a.priority));
    return out;
  }
  static std::string error() { return shelltest::takeErrorText(); }

  maptest::mapFolder folder;
  CMapManager& manager = getMapManager();
};

TEST_F(MapManager, SetGetAndReset) {
  EXPECT_EQ(manager.get(), nullptr);
  manager.reset();         // nothing to delete
  manager.set("missing");  // no file: an empty map becomes current
  ASSERT_NE(manager.get(), nullptr);
  EXPECT_EQ(manager.get()->name(), "missing");
  EXPECT_EQ(extension().currentMap(), manager.get());
  manager.reset();
  EXPECT_EQ(manager.get(), nullptr);
  EXPECT_EQ(extension().currentMap(), nullptr);
}

TEST_F(MapManager, ObjectsSpawnTheirActorsInFileOrderOnEveryLoad) {
  folder.writeMap("stage", mapWith(R"({"type": "walker", "x": 10.75, "y": -3, "properties": {"z": 7}},
      {"name": "no type: passed over", "x": 1},
      {"type": "walker", "properties": {"image": "z is absent"}})"));
  manager.set("stage");
  const CMap* first = manager.get();
  EXPECT_EQ(actors(), (std::vector<std::string>{"walker 10,-3,7", "walker 0,0,0"}));
  EXPECT_EQ(getActorManager().list().front().x, 10.75);  // exactly as stored
  EXPECT_EQ(*getActorManager().list().front().motion_name, kSpawnMotion);
  // Loading the same name again builds it again and spawns its actors again.
  manager.set("stage");
  EXPECT_NE(manager.get(), first);
  EXPECT_EQ(actors().size(), 4u);
  // The map keeps nothing of its actors: they outlive it.
  manager.reset();
  EXPECT_EQ(actors().size(), 4u);
}

TEST_F(MapManager, AFailedSetKeepsThePreviousMapAndTheActorsSpawnedSoFar) {
  folder.writeMap("good", mapWith(""));
  manager.set("good");
  const CMap* good = manager.get();
  const struct {
    const char* objects;
    const char* reason;
  } failures[] = {
      {R"({"type": "walker"}, {"type": ""})",
       "an object of type \"\" cannot be spawned: the actor library has no type"},
      {R"({"type": "walker"}, {"type": "no start"})", "has no motion"},
      {R"({"type": "walker"}]}, {"type": "tilelayer", "data": [true]}, {"type": "objectgroup", "objects": [)",
       "is not a 32-bit integer"},
  };
  int spawned = 0;
  for (const auto& f : failures) {
    SCOPED_TRACE(f.objects);
    folder.writeMap("bad", mapWith(f.objects));
    try {
      manager.set("bad");
      ADD_FAILURE() << "the load did not fail";
    } catch (const mapLoadError& e) {
      EXPECT_NE(std::string(e.what()).find(f.reason), std::string::npos) << e.what();
    }
    EXPECT_EQ(manager.get(), good);
    EXPECT_TRUE(manager.get()->hitWall(false, -1, 8, 1, 4));  // still colliding with the good map
    // The actor spawned before the failure stays alive.
    EXPECT_EQ(int(actors().size()), ++spawned);
  }
}

TEST_F(MapManager, ScriptsSetGetAndResetAndSeeAFailedSetAsAnError) {
  folder.writeMap("good", mapWith(""));
  folder.writeMap("broken", "{\"properties\": ");
  shelltest::runSource(R"(
    m: getMapManager();
    if (m !== getMapManager()) { throw "two managers"; }
    if (m.get() !== null) { throw "a map before any set"; }
    m.reset();
    m.set("good");
    if (m.get() === null) { throw "no map after set"; }
  )");
  EXPECT_EQ(error(), "");
  const CMap* good = manager.get();
  ASSERT_NE(good, nullptr);
  EXPECT_EQ(good->name(), "good");

  shelltest::runSource("getMapManager().set(\"broken\");");
  const std::string text = error();
  EXPECT_NE(text.find("map \"broken\" (" + folder.path("data/map/broken/map.json") + "): not JSON"), std::string::npos)
      << text;
  EXPECT_EQ(manager.get(), good);

  // CMap has no methods.
  shelltest::runSource("getMapManager().get().render(0, 1000);");
  EXPECT_NE(error().find("XRE1015"), std::string::npos);

  shelltest::runSource("getMapManager().reset(); if (getMapManager().get() !== null) { throw \"a map\"; }");
  EXPECT_EQ(error(), "");
  EXPECT_EQ(manager.get(), nullptr);
}

TEST_F(MapManager, MapDrawingSlotsDrawWhateverMapIsCurrent) {
  folder.writeImage("tiles", "t.bmp", 16, 16);
  folder.writeMap("tiles", R"({"tilewidth": 16, "tileheight": 16, "width": 1, "height": 1, "properties": {},
      "tilesets": [{"image": "t.bmp", "imagewidth": 16, "imageheight": 16, "tilewidth": 16, "tileheight": 16}],
      "layers": [{"type": "tilelayer", "data": [1]}]})");
  getScreenSizeTable()[0] = 64;
  getScreenSizeTable()[1] = 48;
  getCamera() = CCamera();
  getCamera().rebuildView();
  auto draws = [] {
    kit::headless::clearRecords();
    getSceneManager().update();
    int n = 0;
    for (const auto& r : kit::headless::records()) n += r.op == kit::headless::Op::DrawQuad;
    return n;
  };
  getSceneManager().addSlotMapRender(0, 0, 1000);  // before any map: draws nothing
  EXPECT_EQ(draws(), 0);
  manager.set("tiles");
  EXPECT_EQ(draws(), 1);
  manager.set("missing");  // an empty map draws nothing
  EXPECT_EQ(draws(), 0);
  manager.set("tiles");
  manager.reset();
  EXPECT_EQ(draws(), 0);
}

}  // namespace
