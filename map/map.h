// CMap: one tile map, built in one go by its constructor from
// "data/map/<name>/map.json" (Tiled's JSON layout, custom properties written
// as an object of names and values), and never changed afterwards.
//
// The engine's conventions on top of Tiled's layout: a tile layer or object
// group named "collision" is collision data and is never drawn; a tile layer
// with the custom property "image" is a parallax image layer; every object of
// any other object group names an actor type to spawn.
//
// Loading (map_loader.cpp) reads the tilesets and cuts their cells, reads the
// layers in file order, spawns the object groups' actors, gives every tile its
// graphic and corners, and turns the collision grid into sorted walls and
// floors (segments.h). Drawing (map_render.cpp) and the collision queries
// (map_queries.cpp) only read the map. The map manager owns the map.
//
// Main thread only.
#pragma once

#include <boost/optional.hpp>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/extension.h"
#include "map/records.h"

// Why a map file could not be loaded; what() names the file and the reason.
class mapLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CMap final : public ICollisionMap {
 public:
  // Builds the map `name` from its file. A missing file gives the empty map
  // (no layers, no collision, nothing spawned). Any other failure throws
  // mapLoadError and leaves nothing behind but the actors already spawned:
  // every graphic loaded so far is released.
  explicit CMap(const std::string& name);
  ~CMap() override;
  CMap(const CMap&) = delete;
  CMap& operator=(const CMap&) = delete;

  // Draws the layers layerBegin <= i < min(layerEnd, layer count) through
  // the camera: tile layers culled tile by tile against the screen, image
  // layers whole through the camera's parallax form of their scroll factor.
  void render(int layerBegin, int layerEnd) const;

  // The first wall met by a horizontal sweep of the box (left, bottom,
  // right, top), from its right end when towardsLess, else from its left end.
  boost::optional<double> hitWall(bool towardsLess, double left, double bottom, double right,
                                  double top) const override;
  // The first floor or ceiling met by a vertical sweep, upwards when
  // towardsLess; a downward sweep that meets no floor may meet a slope, whose
  // height is taken at probeX.
  boost::optional<double> hitFloor(bool towardsLess, double left, double bottom, double right, double top,
                                   double probeX) const override;

  // The loaded contents, read by drawing, the queries and tests.
  const std::string& name() const { return name_; }
  const std::vector<mapLayer>& layers() const { return layers_; }
  const std::vector<wallSegment>& walls() const { return walls_; }
  const std::vector<floorSegment>& floors() const { return floors_; }
  const std::vector<slopeLine>& slopes() const { return slopes_; }
  const std::vector<int32_t>& tileGraphs() const { return tileGraphs_; }
  int32_t tilewidth() const { return tilewidth_; }
  int32_t tileheight() const { return tileheight_; }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  const std::unordered_map<std::string, std::string>& properties() const { return properties_; }
  const std::vector<tilesetImage>& tilesetImages() const { return tilesetImages_; }

 private:
  class loader;
  friend class loader;

  // Releases the image layers' graphics, then the tileset images (with all
  // their cells); the destructor and a failed load share it.
  void releaseGraphics();

  std::string name_;
  std::vector<mapLayer> layers_;
  std::vector<wallSegment> walls_;
  std::vector<floorSegment> floors_;
  std::vector<slopeLine> slopes_;
  std::vector<int32_t> tileGraphs_;
  int32_t tilewidth_ = 0;
  int32_t tileheight_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unordered_map<std::string, std::string> properties_;
  std::vector<tilesetImage> tilesetImages_;
};
