// How the map subsystem plugs into the engine: plugInMaps fills the map
// fields of an engineExtension (engine/extension.h). The executable's entry
// calls it before runEngine.
#pragma once

struct engineExtension;

// Fills mapRender (the scene manager's map drawing slots draw the map that
// is current when they run), currentMap (actor movement's collision queries)
// and the registry rows "CMap", "CMapManager" and "getMapManager"; leaves
// every other field as it is.
void plugInMaps(engineExtension& extension);
