// Loading a map file: which layers take an index, tile ids counted over all
// tilesets, cells cut from the last tileset image, image layers and their
// defaults, slope lines from polylines, the tile pass, the empty map of a
// missing file, load failures that name file and reason and leave no
// graphics behind, and the guards against hostile files.
#include <gtest/gtest.h>

#include "map/map.h"
#include "map_fixture.h"

using maptest::mapFolder;
using maptest::released;

namespace {

class MapLoading : public ::testing::Test {
 protected:
  // The message of the load's failure, or "" when it loaded.
  std::string loadError(const std::string& json) {
    folder.writeMap("bad", json);
    try {
      CMap map("bad");
    } catch (const mapLoadError& e) {
      return e.what();
    }
    return "";
  }
  mapFolder folder;
};

TEST_F(MapLoading, AMissingFileGivesTheEmptyMap) {
  CMap map("nowhere");
  EXPECT_EQ(map.name(), "nowhere");
  EXPECT_TRUE(map.layers().empty());
  EXPECT_TRUE(map.walls().empty());
  EXPECT_TRUE(map.floors().empty());
  EXPECT_TRUE(map.slopes().empty());
  EXPECT_TRUE(map.tileGraphs().empty());  // not even entry 0
  EXPECT_TRUE(map.properties().empty());
  EXPECT_EQ(map.tilewidth() | map.tileheight() | map.width() | map.height(), 0);
  EXPECT_FALSE(map.hitWall(false, -1e9, 1e9, 1e9, -1e9));
  EXPECT_FALSE(map.hitFloor(false, -1e9, 1e9, 1e9, -1e9, 0));
}

TEST_F(MapLoading, OnlyDrawnTileLayersTakeAnIndex) {
  folder.copyFixture("layers", "layers");
  folder.writeImage("layers", "sky.bmp", 40, 30);
  CMap map("layers");
  ASSERT_EQ(map.layers().size(), 2u);
  EXPECT_EQ(map.layers()[0].image, -1);  // A
  EXPECT_EQ(map.layers()[0].tiles.size(), 2u);
  EXPECT_NE(map.layers()[1].image, -1);  // C, an image layer
  EXPECT_EQ(map.layers()[1].imageWidth, 40);
  EXPECT_EQ(map.layers()[1].imageHeight, 30);
  // The invisible collision layer still gives the collision grid.
  EXPECT_EQ(map.walls().size(), 2u);
  EXPECT_EQ(map.properties().at("music"), "STAGE");
  EXPECT_EQ(map.properties().at("gravity"), "0.5");
}

TEST_F(MapLoading, TileIdsCountCellsOverAllTilesetsInFileOrder) {
  folder.copyFixture("sets", "tilesets");
  folder.writeImage("sets", "four.bmp", 64, 16);
  folder.writeImage("sets", "six.bmp", 48, 32);
  testing::internal::CaptureStderr();
  CMap map("sets");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // 0, then 4 + 6 cells, then 3 columns of 32 in 100 pixels (4 left over)
  // and one row, cut from the last loaded image (six.bmp, 48 x 32).
  const std::vector<int32_t>& graphs = map.tileGraphs();
  ASSERT_EQ(graphs.size(), 14u);
  EXPECT_EQ(graphs[0], 0);
  EXPECT_EQ(map.tilesetImages().size(), 2u);
  auto size = [](int graph) {
    int w = 0, h = 0;
    return kit::getImageSize(graph, &w, &h) == 0 ? std::to_string(w) + "x" + std::to_string(h) : "none";
  };
  for (int id = 1; id <= 10; ++id) EXPECT_EQ(size(graphs[id]), "16x16") << id;
  EXPECT_EQ(size(graphs[11]), "32x32");
  EXPECT_EQ(size(graphs[12]), "16x32");  // cut at x 32 of a 48-pixel image
  EXPECT_EQ(graphs[13], -1);             // x 64 lies outside it

  // The tile pass: ids become graphics; ids outside the graphs (too large,
  // negative, with the editor's flip bits) are empty cells. Corners use the
  // map's 8-pixel cells, not the tilesets' 16.
  const std::vector<mapTile>& tiles = map.layers().at(0).tiles;
  ASSERT_EQ(tiles.size(), 16u);
  const int32_t expected[16] = {0, graphs[1], graphs[4], graphs[5], graphs[10], graphs[11], graphs[12], -1,
                                0, 0,         0,         0,         graphs[3],  graphs[3],  graphs[3],  graphs[3]};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(tiles[i].graph, expected[i]) << i;
  using pt = mapTile::point;
  EXPECT_EQ(tiles[6].corners, (std::array<pt, 4>{pt{16, 8, 1}, pt{24, 8, 1}, pt{24, 16, 1}, pt{16, 16, 1}}));
}

TEST_F(MapLoading, TilesetsThatCannotBeCutGiveNoTilesAndALine) {
  folder.writeMap("odd", R"({"properties": {}, "layers": [], "tilesets": [
      {"imagewidth": 32, "imageheight": 32, "tilewidth": 16, "tileheight": 16},
      {"image": "a.bmp", "imagewidth": 32, "imageheight": 32, "tilewidth": 0, "tileheight": 16},
      {"imagewidth": 32, "imageheight": 32, "tilewidth": 16, "tileheight": 16}]})");
  folder.writeImage("odd", "a.bmp", 32, 32);
  testing::internal::CaptureStderr();
  CMap map("odd");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("map \"odd\": tileset 1 has no image"), std::string::npos) << err;
  EXPECT_NE(err.find("map \"odd\": tileset 2 has cells of 0 x 16 pixels"), std::string::npos) << err;
  // Only the third tileset gives cells, from the second one's image.
  EXPECT_EQ(map.tileGraphs().size(), 5u);
}

TEST_F(MapLoading, ImageLayersTakeTheirPropertiesOrDefaults) {
  folder.copyFixture("img", "image_layers");
  folder.writeImage("img", "sky.bmp", 20, 10);
  folder.writeImage("img", "hills.bmp", 30, 5);
  CMap map("img");
  ASSERT_EQ(map.layers().size(), 4u);
  const mapLayer& sky = map.layers()[0];
  EXPECT_NE(sky.image, -1);
  EXPECT_TRUE(sky.tiles.empty());  // the layer's "data" is not read
  EXPECT_EQ(std::tie(sky.x, sky.y, sky.scroll, sky.imageWidth, sky.imageHeight), std::make_tuple(0, 0, 0.0, 20, 10));
  const mapLayer& hills = map.layers()[1];
  EXPECT_EQ(std::tie(hills.x, hills.y, hills.scroll), std::make_tuple(10, -20, 0.5));
  const mapLayer& wrong = map.layers()[2];  // values of the wrong type take the defaults
  EXPECT_EQ(std::tie(wrong.x, wrong.y, wrong.scroll), std::make_tuple(0, 0, 0.0));
  const mapLayer& missing = map.layers()[3];
  EXPECT_EQ(missing.image, -1);  // a tile layer without tiles: draws nothing
  EXPECT_TRUE(missing.tiles.empty());
}

TEST_F(MapLoading, PolylinesGiveOneSlopePerPairOfPointsWithinAnObject) {
  folder.copyFixture("slopes", "polylines");
  CMap map("slopes");
  ASSERT_EQ(map.slopes().size(), 3u);
  auto ends = [](const slopeLine& s) { return std::make_tuple(s.x1, s.y1, s.x2, s.y2); };
  EXPECT_EQ(ends(map.slopes()[0]), std::make_tuple(100.0, 50.0, 132.0, 34.0));
  EXPECT_EQ(ends(map.slopes()[1]), std::make_tuple(132.0, 34.0, 164.0, 34.0));
  // The one-point polyline gives none; absent coordinates are 0.
  EXPECT_EQ(ends(map.slopes()[2]), std::make_tuple(200.0, 0.0, 0.0, 10.0));
  EXPECT_EQ(map.slopes()[1].slope, 0.0);
}

TEST_F(MapLoading, AMapWithoutASizeGivesTilesNoGraphicsOrCorners) {
  folder.writeMap("flat", R"({"tilewidth": 16, "tileheight": 16, "properties": {}, "tilesets": [], "layers": [
      {"type": "tilelayer", "data": [1, 1]}, {"type": "tilelayer", "name": "collision", "data": [1, 1]}]})");
  CMap map("flat");
  ASSERT_EQ(map.layers().size(), 1u);
  EXPECT_EQ(map.layers()[0].tiles[0].graph, 1);  // still the id
  EXPECT_EQ(map.layers()[0].tiles[0].corners[2], (mapTile::point{0, 0, 0}));
  EXPECT_TRUE(map.walls().empty());
  EXPECT_TRUE(map.floors().empty());
}

TEST_F(MapLoading, FailuresNameTheFileAndTheReason) {
  const struct {
    const char* json;
    const char* reason;
  } cases[] = {
      {"", "not JSON: line 1"},
      {R"({"properties": {}, "tilesets": [], "layers": [})", "not JSON: line 1"},
      {R"({"tilesets": [], "layers": []})", "the map has no \"properties\""},
      {R"({"properties": {}, "layers": []})", "the map has no \"tilesets\""},
      {R"({"properties": {}, "tilesets": []})", "the map has no \"layers\""},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "tilelayer", "name": "G"}]})",
       "layer 1 (\"G\") has no \"data\""},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "tilelayer", "data": [1, 2.5]}]})",
       "layer 1 \"data\" element 1 is not a 32-bit integer: \"2.5\""},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "tilelayer", "data": [4294967296]}]})",
       "element 0 is not a 32-bit integer"},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "tilelayer", "name": "collision", "data": ["x"]}]})",
       "is not a 32-bit integer: \"x\""},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "objectgroup"}]})", "has no \"objects\""},
      {R"({"properties": {}, "tilesets": [], "layers": [{"type": "objectgroup", "name": "collision",
          "objects": [{"x": 1}]}]})",
       "has no \"polyline\""},
      {R"({"properties": {}, "tilesets": [{"image": "t.bmp", "imagewidth": 2147483647, "imageheight": 2147483647,
          "tilewidth": 1, "tileheight": 1}], "layers": []})",
       "tileset 1 has 4611686014132420609 cells"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const std::string message = loadError(c.json);
    EXPECT_NE(message.find("map \"bad\" (" + folder.path("data/map/bad/map.json") + "): "), std::string::npos)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

TEST_F(MapLoading, HostileNestingAndSizeAreLoadErrors) {
  EXPECT_NE(loadError(std::string(100000, '[') + std::string(100000, ']')).find("nested more than 64 levels"),
            std::string::npos);
  // Brackets inside strings do not count.
  EXPECT_EQ(
      loadError(R"({"properties": {"deep": ")" + std::string(1000, '[') + R"(\"["}, "tilesets": [], "layers": []})"),
      "");
}

// A failed load releases every graphic it loaded; so does destroying a map.
TEST_F(MapLoading, GraphicsAreReleasedOnFailureAndOnDestruction) {
  const std::string layers = R"([{"type": "tilelayer", "properties": {"image": "t.bmp"}},
      {"type": "tilelayer", "data": [1, 2, 3, 4]}, LAST])";
  const std::string head = R"({"width": 2, "height": 2, "tilewidth": 8, "tileheight": 8, "properties": {},
      "tilesets": [{"image": "t.bmp", "imagewidth": 16, "imageheight": 16, "tilewidth": 8, "tileheight": 8}],
      "layers": )";
  folder.writeImage("m", "t.bmp", 16, 16);
  for (const char* last : {R"({"type": "tilelayer", "data": [true]})", R"({"type": "tilelayer", "data": [0]})"}) {
    std::string json = head + layers + "}";
    json.replace(json.find("LAST"), 4, last);
    folder.writeMap("m", json);
    const int before = kit::loadImage(folder.path("data/map/m/t.bmp"));
    bool failed = false;
    try {
      CMap map("m");
      EXPECT_FALSE(released(map.layers()[0].image));
      EXPECT_FALSE(released(map.tileGraphs()[4]));
    } catch (const mapLoadError&) {
      failed = true;
    }
    EXPECT_EQ(failed, std::string(last).find("true") != std::string::npos);
    const int after = kit::loadImage(folder.path("data/map/m/t.bmp"));
    EXPECT_EQ(after - before, 7);  // tileset image, 4 cells, image layer, and this one
    for (int handle = before + 1; handle < after; ++handle) EXPECT_TRUE(released(handle)) << handle;
  }
}

}  // namespace
