// The map subsystem's fields of the engine's extension.
#include "map/plug_in.h"

#include "engine/binding.h"
#include "engine/extension.h"
#include "map/map_bind.h"
#include "map/map_manager.h"

namespace {

// A map drawing slot: whatever map is current when it runs, or nothing.
void renderCurrentMap(int layerBegin, int layerEnd) {
  if (const CMap* map = getMapManager().current()) map->render(layerBegin, layerEnd);
}

const ICollisionMap* currentCollisionMap() { return getMapManager().current(); }

}  // namespace

void plugInMaps(engineExtension& ext) {
  ext.mapRender = &renderCurrentMap;
  ext.currentMap = &currentCollisionMap;
  ext.mapClass = &classSymbol<CMap>();
  ext.mapManagerClass = &classSymbol<CMapManager>();
  ext.getMapManager = &getMapManagerEntry;
}
