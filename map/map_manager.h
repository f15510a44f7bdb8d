// CMapManager: the engine's one current map. Scripts load a map by name
// ("set"), take it ("get") or drop it ("reset"); actor movement and the
// scene manager's map drawing slots read the current map from here each time
// they run, so they follow every change at once.
//
// The manager is an engine-wide object: created, holding no map, on first
// use (getMapManager), destroyed at process exit, deleting its map. It is the
// map's only owner. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "map/map.h"

namespace xtal {
struct Value;
}

class CMapManager {
 public:
  CMapManager() = default;
  CMapManager(const CMapManager&) = delete;
  CMapManager& operator=(const CMapManager&) = delete;

  // Builds the map `name` and, only once it has loaded, deletes the previous
  // map and makes the new one current. A failed load throws mapLoadError and
  // leaves the previous map current and untouched. The same name as the
  // current map's loads it again (its actors are spawned again).
  void set(const std::string& name);
  // The current map, null when there is none.
  CMap* get() { return current_.get(); }
  const CMap* current() const { return current_.get(); }
  // Deletes the current map; afterwards there is none.
  void reset() { current_.reset(); }

  // Defines the script methods "set", "get" and "reset" on the class object.
  static void bind(xtal::Value cls);

 private:
  std::unique_ptr<CMap> current_;
};

// The process's one map manager, created on first use.
CMapManager& getMapManager();
