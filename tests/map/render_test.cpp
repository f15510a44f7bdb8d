// Map drawing as the headless kit records it: layer ranges, the modes set,
// tile culling at the screen's edges (strict tests, rows above and below,
// columns left and right), empty cells, short layers, and image layers at
// scroll factors 0 and 1.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/camera.h"
#include "engine/globals.h"
#include "engine/screen_setup.h"
#include "map/map.h"
#include "map_fixture.h"

namespace {

using kit::headless::Op;

// A draw as "graph: x1,y1 x2,y2 x3,y3 x4,y4", or the mode change.
std::vector<std::string> recorded() {
  std::vector<std::string> out;
  for (const auto& r : kit::headless::records()) {
    std::ostringstream line;
    if (r.op == Op::DrawQuad) {
      line << r.args[8] << ":";
      for (int i = 0; i < 8; i += 2) line << " " << r.args[i] << "," << r.args[i + 1];
      if (!r.args[9]) line << " opaque";
    } else if (r.op == Op::Blend) {
      line << "blend " << r.args[0] << " " << r.args[1];
    } else if (r.op == Op::Sampling) {
      line << "sampling " << r.args[0];
    } else {
      continue;
    }
    out.push_back(line.str());
  }
  return out;
}

// Only the graphs of the draws, in order.
std::vector<int> drawnGraphs() {
  std::vector<int> out;
  for (const auto& r : kit::headless::records())
    if (r.op == Op::DrawQuad) out.push_back(r.args[8]);
  return out;
}

class Drawing : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.writeImage("m", "t.bmp", 48, 16);  // three 16-pixel cells: ids 1, 2, 3
    folder.writeImage("m", "sky.bmp", 32, 16);
    screen(64, 48);
    camera.setPos(0, 0);
    camera.setProportion(1);
  }
  void screen(int w, int h) {
    getScreenSizeTable()[0] = w;
    getScreenSizeTable()[1] = h;
    camera.setScreenSize(w, h);
  }
  // A map of width x height 16-pixel cells with the given layers (JSON).
  const CMap& load(int width, int height, const std::string& layers) {
    std::ostringstream json;
    json << R"({"tilewidth": 16, "tileheight": 16, "width": )" << width << R"(, "height": )" << height
         << R"(, "properties": {}, "tilesets": [{"image": "t.bmp", "imagewidth": 48, "imageheight": 16,
              "tilewidth": 16, "tileheight": 16}], "layers": [)"
         << layers << "]}";
    folder.writeMap("m", json.str());
    map = std::make_unique<CMap>("m");
    return *map;
  }
  static std::string tileLayer(int width, int height, int id) {
    std::ostringstream out;
    out << R"({"type": "tilelayer", "data": [)";
    for (int i = 0; i < width * height; ++i) out << (i ? "," : "") << id;
    out << "]}";
    return out.str();
  }
  void draw(int begin, int end) {
    camera.rebuildView();
    kit::headless::clearRecords();
    map->render(begin, end);
  }
  int graph(int id) const { return map->tileGraphs()[size_t(id)]; }

  maptest::mapFolder folder;
  CCamera& camera = getCamera();
  std::unique_ptr<CMap> map;
};

TEST_F(Drawing, LayerRangesDrawTheirLayersInOrder) {
  const CMap& m = load(2, 1, tileLayer(2, 1, 1) + "," + tileLayer(2, 1, 2) + "," + tileLayer(2, 1, 3));
  const int a = graph(1), b = graph(2), c = graph(3);
  const struct {
    int begin, end;
    std::vector<int> graphs;
  } ranges[] = {{0, 1000, {a, a, b, b, c, c}}, {1, 2, {b, b}}, {2, 2, {}}, {3, 1, {}}, {5, 1000, {}}, {-3, 1, {a, a}}};
  for (const auto& r : ranges) {
    draw(r.begin, r.end);
    EXPECT_EQ(drawnGraphs(), r.graphs) << r.begin << " " << r.end;
  }
  draw(0, 1);
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"blend 0 255", "sampling 0", std::to_string(a) + ": 32,24 48,24 48,40 32,40",
                                      std::to_string(a) + ": 48,24 64,24 64,40 48,40"}));
  (void)m;
}

TEST_F(Drawing, AMapWithoutLayersOnlySetsTheBlendMode) {
  map = std::make_unique<CMap>("missing");
  draw(0, 1000);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"blend 0 255"}));
}

// 12 x 6 cells on a 64 x 48 screen. Camera at (112, 40): column 4's
// bottom-right corner lies exactly on x = 0, row 0's exactly on y = 0,
// column 9's top-left on x = 64 and row 4's on y = 48; all are drawn.
TEST_F(Drawing, CullingIsStrictAtEveryScreenEdge) {
  load(12, 6, tileLayer(12, 6, 1));
  const int g = graph(1);
  auto tilesDrawn = [&](int firstColumn, int lastColumn, int firstRow, int lastRow) {
    std::vector<int> graphs;
    for (int r = firstRow; r <= lastRow; ++r)
      for (int c = firstColumn; c <= lastColumn; ++c) graphs.push_back(g);
    return graphs;
  };
  camera.setPos(112, 40);
  draw(0, 1000);
  EXPECT_EQ(drawnGraphs(), tilesDrawn(4, 9, 0, 4));
  EXPECT_EQ(recorded()[2], std::to_string(g) + ": -16,-16 0,-16 0,0 -16,0");
  // One pixel further: column 4 and row 0 are off the screen, and column 9
  // and row 4 still on it.
  camera.setPos(113, 41);
  draw(0, 1000);
  EXPECT_EQ(drawnGraphs(), tilesDrawn(5, 9, 1, 4));
  // One pixel back: column 9 and row 4 go off the right and bottom edges,
  // and column 4 and row 0 stay on.
  camera.setPos(111, 39);
  draw(0, 1000);
  EXPECT_EQ(drawnGraphs(), tilesDrawn(4, 8, 0, 3));
}

// Columns 0 to 4 left of the screen: every row and the second tile layer
// start at column 4, which is culled again; the image layer after the tile
// layer on a map taller than the screen is still drawn; empty cells are
// never drawn; a short layer draws the tiles it has.
TEST_F(Drawing, LaterRowsAndLayersSkipTheColumnsLeftOfTheScreen) {
  std::string data = R"({"type": "tilelayer", "data": [)";
  for (int i = 0; i < 20 * 8; ++i) data += std::string(i ? "," : "") + (i % 20 == 6 ? "0" : "1");
  data += "]}";
  const std::string shortLayer = R"({"type": "tilelayer", "data": [2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
      2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2]})";  // row 0 and 7 tiles of row 1
  load(20, 8, data + "," + R"({"type": "tilelayer", "properties": {"image": "sky.bmp"}})" + "," + shortLayer);
  camera.setPos(120, 24);  // column 4 ends at x -8, column 5 at 8
  draw(0, 1000);
  const int one = graph(1), two = graph(2), sky = map->layers()[1].image;
  std::vector<int> expected;
  for (int r = 0; r < 4; ++r)  // rows 0 to 3; row 4 begins below y 48
    for (int c = 5; c <= 9; ++c)
      if (c != 6) expected.push_back(one);
  expected.push_back(sky);
  for (int c = 5; c <= 9; ++c) expected.push_back(two);  // row 0
  expected.push_back(two);                               // row 1 has columns 0 to 6
  expected.push_back(two);
  EXPECT_EQ(drawnGraphs(), expected);
}

TEST_F(Drawing, ImageLayersFollowTheirScrollFactor) {
  load(4, 4,
       tileLayer(2, 1, 1) + "," +
           R"({"type": "tilelayer", "properties": {"image": "sky.bmp", "x": 10, "y": 5}},
                    {"type": "tilelayer", "properties": {"image": "sky.bmp", "scroll": 1}})");
  const std::string tile = std::to_string(graph(1)) + ": ";
  const std::string fixed = std::to_string(map->layers()[1].image) + ": ";
  const std::string moving = std::to_string(map->layers()[2].image) + ": ";
  camera.setPos(10, 5);
  // Scroll 0 stays put whatever the camera does; scroll 1 covers the two
  // tiles over the image's 32 x 16 pixels at (0, 0) at any proportion.
  draw(0, 1000);
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"blend 0 255", "sampling 0", tile + "22,19 38,19 38,35 22,35",
                                      tile + "38,19 54,19 54,35 38,35", "sampling 1", fixed + "10,5 42,5 42,21 10,21",
                                      "sampling 1", moving + "22,19 54,19 54,35 22,35"}));
  camera.setProportion(2);
  draw(0, 1000);
  EXPECT_EQ(recorded(),
            (std::vector<std::string>{"blend 0 255", "sampling 0", tile + "12,14 44,14 44,46 12,46",
                                      tile + "44,14 76,14 76,46 44,46", "sampling 1", fixed + "10,5 42,5 42,21 10,21",
                                      "sampling 1", moving + "12,14 76,14 76,46 12,46"}));
}

// A proportion set after the frame's rebuild scales image layers at once;
// tiles keep this frame's view.
TEST_F(Drawing, AProportionChangedInTheFrameScalesOnlyImageLayers) {
  load(1, 1, tileLayer(1, 1, 1) + "," + R"({"type": "tilelayer", "properties": {"image": "sky.bmp", "scroll": 1}})");
  screen(0, 0);
  getScreenSizeTable()[0] = 64;
  getScreenSizeTable()[1] = 48;
  camera.setPos(0, 0);
  camera.rebuildView();
  camera.setProportion(2);
  kit::headless::clearRecords();
  map->render(0, 1000);
  std::vector<std::string> log = recorded();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2], std::to_string(graph(1)) + ": 0,0 16,0 16,16 0,16");
  EXPECT_EQ(log[4], std::to_string(map->layers()[1].image) + ": 0,0 64,0 64,32 0,32");
}

}  // namespace
