// CMap's constructor and destructor: the map file read key by key in file
// order (tilesets, layers, object groups), the tile pass, and the collision
// segments.
//
// Keys: a required key must exist, or the load fails naming it. Every other
// key is optional and read as its type; absent, or present but not of that
// type, it takes its default. A failed load throws mapLoadError naming the
// file and the reason; what the unfinished map loaded is released (the actors
// it spawned stay, they belong to the actor manager).
#include <boost/filesystem.hpp>
#include <boost/property_tree/ptree.hpp>
#include <iostream>
#include <limits>

#include "map/map.h"
#include "map/map_document.h"
#include "map/segments.h"
#include "map/spawn.h"
#include "platform/kit.h"

namespace pt = boost::property_tree;

namespace {

// The most tile graphics a map may have (cells of 1 pixel in four images of
// 1024 x 1024): the cells are cut one by one, so a file claiming billions of
// them would otherwise hang the load.
constexpr int64_t kMaxTileGraphs = int64_t(1) << 22;

// Room the collision grid takes before it is filled.
constexpr size_t kGridReserve = 1028;

const pt::ptree& required(const pt::ptree& node, const char* key, const std::string& where) {
  auto child = node.get_child_optional(key);
  if (!child) throw mapLoadError(where + "has no \"" + key + "\"");
  return *child;
}

template <class T>
T optional(const pt::ptree& node, const char* path, T otherwise) {
  return node.get_optional<T>(path).value_or(otherwise);
}

int32_t saturated(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

}  // namespace

// The state of one load: the map being filled, its document and the
// collision grid, which lives only while the map loads.
class CMap::loader {
 public:
  loader(CMap& map, const std::string& path) : map_(map), path_(path) {
    folder_ = boost::filesystem::current_path().string() + "/data/map/" + map.name_ + "/";
  }

  void run() {
    if (!readMapDocument(path_, document_)) return;  // no file: the empty map
    const pt::ptree& top = document_.tree;
    map_.tilewidth_ = optional<int32_t>(top, "tilewidth", 0);
    map_.tileheight_ = optional<int32_t>(top, "tileheight", 0);
    map_.width_ = optional<int32_t>(top, "width", 0);
    map_.height_ = optional<int32_t>(top, "height", 0);
    for (const auto& [key, value] : required(top, "properties", "the map ")) map_.properties_[key] = value.data();
    map_.tileGraphs_.clear();
    map_.tileGraphs_.push_back(0);
    int number = 0;
    for (const auto& entry : required(top, "tilesets", "the map ")) readTileset(entry.second, ++number);
    map_.layers_.clear();
    grid_.reserve(kGridReserve);
    number = 0;
    for (const auto& entry : required(top, "layers", "the map ")) readLayer(entry.second, ++number);
    tilePass();
    const collisionGrid grid{grid_, map_.width_, map_.height_, map_.tilewidth_, map_.tileheight_};
    buildWalls(grid, map_.walls_);
    buildFloors(grid, map_.floors_);
  }

 private:
  void readTileset(const pt::ptree& tileset, int number) {
    const int64_t imageWidth = optional<int32_t>(tileset, "imagewidth", 0);
    const int64_t imageHeight = optional<int32_t>(tileset, "imageheight", 0);
    const int32_t cellWidth = optional<int32_t>(tileset, "tilewidth", 0);
    const int32_t cellHeight = optional<int32_t>(tileset, "tileheight", 0);
    if (auto image = tileset.get_optional<std::string>("image"))
      map_.tilesetImages_.emplace_back(kit::loadImage(folder_ + *image));
    if (cellWidth == 0 || cellHeight == 0) {
      warn("tileset " + std::to_string(number) + " has cells of " + std::to_string(cellWidth) + " x " +
           std::to_string(cellHeight) + " pixels; it gives no tiles");
      return;
    }
    const int64_t columns = imageWidth / cellWidth, rows = imageHeight / cellHeight;
    if (columns <= 0 || rows <= 0) return;
    if (map_.tilesetImages_.empty()) {
      warn("tileset " + std::to_string(number) + " has no image and no tileset before it has one; it gives no tiles");
      return;
    }
    if (columns * rows > kMaxTileGraphs - int64_t(map_.tileGraphs_.size()))
      throw mapLoadError("tileset " + std::to_string(number) + " has " + std::to_string(columns * rows) +
                         " cells, more than the " + std::to_string(kMaxTileGraphs) + " tiles a map may have");
    const int source = map_.tilesetImages_.back().handle();
    map_.tileGraphs_.reserve(map_.tileGraphs_.size() + size_t(columns * rows));
    for (int64_t y = 0; y < rows; ++y)
      for (int64_t x = 0; x < columns; ++x)
        map_.tileGraphs_.push_back(
            kit::cutImage(int(x * cellWidth), int(y * cellHeight), cellWidth, cellHeight, source));
  }

  void readLayer(const pt::ptree& layer, int number) {
    const std::string type = optional<std::string>(layer, "type", "");
    const boost::optional<std::string> name = layer.get_optional<std::string>("name");
    const std::string where = "layer " + std::to_string(number) + (name ? " (\"" + *name + "\") " : " ");
    if (type == "tilelayer") {
      if (name && *name == "collision") {
        readIntegers(required(layer, "data", where), where, [&](int32_t cell) { grid_.push_back(cell); });
        return;
      }
      if (!optional<bool>(layer, "visible", true)) return;
      map_.layers_.emplace_back();
      mapLayer& drawn = map_.layers_.back();
      if (auto image = layer.get_optional<std::string>("properties.image")) {
        drawn.image = kit::loadImage(folder_ + *image);
        int w = 0, h = 0;
        if (kit::getImageSize(drawn.image, &w, &h) == 0) {
          drawn.imageWidth = w;
          drawn.imageHeight = h;
        }
        drawn.scroll = optional<double>(layer, "properties.scroll", 0.0);
        drawn.x = optional<int32_t>(layer, "properties.x", 0);
        drawn.y = optional<int32_t>(layer, "properties.y", 0);
        return;
      }
      const pt::ptree& data = required(layer, "data", where);
      const dataArray* elements = document_.data(data);
      drawn.tiles.reserve(elements ? elements->values.size() : data.size());
      readIntegers(data, where, [&](int32_t id) { drawn.tiles.push_back(mapTile{id, {}}); });
    } else if (type == "objectgroup") {
      const pt::ptree& objects = required(layer, "objects", where);
      if (name && *name == "collision")
        readPolylines(objects, where);
      else
        spawnObjects(objects);
    }
  }

  // The editor writes tile ids as unsigned 32-bit numbers, with its flip
  // flags in the top bits: those above the int range are taken modulo 2^32
  // (as the negative ids they are in 32 bits), so a flipped tile reads as an
  // id outside the tile graphs instead of failing the whole load.
  template <class Append>
  void readIntegers(const pt::ptree& data, const std::string& where, Append append) {
    auto fits = [](int64_t v) {
      return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<uint32_t>::max();
    };
    auto fail = [&](int64_t index, const std::string& text) {
      throw mapLoadError(where + "\"data\" element " + std::to_string(index) + " is not a 32-bit integer: \"" + text +
                         "\"");
    };
    if (const dataArray* elements = document_.data(data)) {
      const int64_t count = int64_t(elements->values.size());
      for (int64_t i = 0; i < count; ++i) {
        const int64_t value = elements->values[size_t(i)];
        if (i == elements->firstNonInteger) fail(i, elements->nonIntegerText);
        if (!fits(value)) fail(i, std::to_string(value));
        append(int32_t(uint32_t(uint64_t(value))));
      }
      return;
    }
    // "data" that is no array: its members, if any, are its elements.
    int64_t index = 0;
    for (const auto& element : data) {
      int64_t value = 0;
      if (!toInteger(element.second.data(), value) || !fits(value)) fail(index, element.second.data());
      append(int32_t(uint32_t(uint64_t(value))));
      ++index;
    }
  }

  void readPolylines(const pt::ptree& objects, const std::string& where) {
    for (const auto& object : objects) {
      const double originX = optional<double>(object.second, "x", 0.0);
      const double originY = optional<double>(object.second, "y", 0.0);
      bool first = true;
      double lastX = 0, lastY = 0;
      for (const auto& point : required(object.second, "polyline", where + "object ")) {
        const double x = originX + optional<double>(point.second, "x", 0.0);
        const double y = originY + optional<double>(point.second, "y", 0.0);
        if (!first) map_.slopes_.emplace_back(lastX, lastY, x, y);
        first = false;
        lastX = x;
        lastY = y;
      }
    }
  }

  void spawnObjects(const pt::ptree& objects) {
    for (const auto& object : objects) {
      auto type = object.second.get_optional<std::string>("type");
      if (!type) continue;
      const double x = optional<double>(object.second, "x", 0.0);
      const double y = optional<double>(object.second, "y", 0.0);
      const int32_t z = optional<int32_t>(object.second, "properties.z", 0);
      spawnMapActor(*type, x, y, z);
    }
  }

  // Every tile layer's tiles get their graphics and corners. Tiles past the
  // map's width x height are never drawn and keep their ids; an id outside
  // the tile graphs (negative, or carrying the editor's flip bits) is drawn
  // as an empty cell.
  void tilePass() {
    const int64_t width = map_.width_, height = map_.height_;
    if (width <= 0 || height <= 0) return;
    const int64_t cells = width * height;
    const int64_t tw = map_.tilewidth_, th = map_.tileheight_;
    const std::vector<int32_t>& graphs = map_.tileGraphs_;
    for (mapLayer& layer : map_.layers_) {
      if (layer.image != -1) continue;
      const int64_t count = std::min<int64_t>(cells, int64_t(layer.tiles.size()));
      for (int64_t i = 0; i < count; ++i) {
        mapTile& tile = layer.tiles[size_t(i)];
        const int64_t column = i % width, row = i / width;
        const int32_t id = tile.graph;
        tile.graph = id >= 0 && size_t(id) < graphs.size() ? graphs[size_t(id)] : 0;
        const int32_t left = saturated(column * tw), right = saturated((column + 1) * tw);
        const int32_t top = saturated(row * th), bottom = saturated((row + 1) * th);
        tile.corners = {mapTile::point{left, top, 1}, mapTile::point{right, top, 1}, mapTile::point{right, bottom, 1},
                        mapTile::point{left, bottom, 1}};
      }
    }
  }

  void warn(const std::string& text) { std::cerr << "map \"" << map_.name_ << "\": " << text << std::endl; }

  CMap& map_;
  const std::string& path_;
  std::string folder_;
  mapDocument document_;
  std::vector<int32_t> grid_;
};

CMap::CMap(const std::string& name) : name_(name) {
  const std::string path = boost::filesystem::current_path().string() + "/data/map/" + name + "/map.json";
  try {
    loader(*this, path).run();
  } catch (const std::exception& e) {
    releaseGraphics();
    const auto* known = dynamic_cast<const mapLoadError*>(&e);
    throw mapLoadError("map \"" + name + "\" (" + path +
                       "): " + (known ? std::string(e.what()) : std::string("cannot be loaded: ") + e.what()));
  }
}

CMap::~CMap() { releaseGraphics(); }

void CMap::releaseGraphics() {
  for (mapLayer& layer : layers_) {
    if (layer.image != -1) kit::releaseImage(layer.image);
    layer.image = -1;
  }
  tilesetImages_.clear();
}

tilesetImage& tilesetImage::operator=(tilesetImage&& other) noexcept {
  if (this != &other) {
    if (handle_ != 0) kit::releaseSharedImage(handle_);
    handle_ = other.handle_;
    other.handle_ = 0;
  }
  return *this;
}

tilesetImage::~tilesetImage() {
  if (handle_ != 0) kit::releaseSharedImage(handle_);
}
