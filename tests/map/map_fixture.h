// Shared helpers of the map tests: a scratch game folder on the headless
// kit, map files placed in it (from tests/fixtures/map/ or written inline),
// images for their tilesets, and small JSON builders.
#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/script_source.h"
#include "tests/map/bmp_image.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace maptest {

// A game folder (the current directory while it lives) on the headless kit.
class mapFolder : public scratch::folder {
 public:
  mapFolder() { headless_kit::start(); }
  ~mapFolder() { kit::shutdown(); }

  // data/map/<name>/map.json with the given text.
  void writeMap(const std::string& name, const std::string& json) const {
    write("data/map/" + name + "/map.json", json);
  }
  // data/map/<name>/map.json from tests/fixtures/map/<fixture>.json.
  void copyFixture(const std::string& name, const std::string& fixture) const {
    std::ifstream in(std::string(BRISEN_FIXTURES) + "/map/" + fixture + ".json", std::ios::binary);
    EXPECT_TRUE(in) << "no fixture " << fixture;
    std::stringstream text;
    text << in.rdbuf();
    writeMap(name, text.str());
  }
  // data/map/<name>/<file>, an image of w x h pixels.
  void writeImage(const std::string& name, const std::string& file, int w, int h) const {
    write("data/map/" + name + "/" + file, bmp(w, h));
  }
};

// The JSON of a map with one collision grid (cells row by row) and optional
// further layers (JSON objects, already written), no tilesets.
inline std::string gridMap(int width, int height, int tile, const std::vector<int>& cells,
                           const std::string& moreLayers = "") {
  std::ostringstream out;
  out << R"({"tilewidth":)" << tile << R"(,"tileheight":)" << tile << R"(,"width":)" << width << R"(,"height":)"
      << height << R"(,"properties":{},"tilesets":[],"layers":[)"
      << R"({"type":"tilelayer","name":"collision","visible":false,"data":[)";
  for (size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << cells[i];
  out << "]}";
  if (!moreLayers.empty()) out << "," << moreLayers;
  out << "]}";
  return out.str();
}

// A collision object group with one polyline object at (x, y) whose points
// are given as x, y pairs.
inline std::string polylineGroup(double x, double y, const std::vector<double>& points) {
  std::ostringstream out;
  out << R"({"type":"objectgroup","name":"collision","objects":[{"x":)" << x << R"(,"y":)" << y << R"(,"polyline":[)";
  for (size_t i = 0; i + 1 < points.size(); i += 2)
    out << (i ? "," : "") << R"({"x":)" << points[i] << R"(,"y":)" << points[i + 1] << "}";
  out << "]}]}";
  return out.str();
}

// True when the kit no longer knows the handle (it was released).
inline bool released(int handle) { return kit::getImageSize(handle, nullptr, nullptr) == -1; }

}  // namespace maptest
