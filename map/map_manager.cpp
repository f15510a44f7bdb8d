// The current map's replacement, and the engine-wide manager.
#include "map/map_manager.h"

#include "engine/globals.h"

void CMapManager::set(const std::string& name) {
  // Built before the old map goes: a failure leaves it current.
  auto next = std::make_unique<CMap>(name);
  current_ = std::move(next);
}

CMapManager& getMapManager() {
  static trackedObject<CMapManager> manager("CMapManager");
  return manager.object;
}
