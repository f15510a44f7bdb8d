// How the map subsystem plugs into the engine: plugInMaps fills the map
// fields of an engineExtension (engine/extension.h). The executable's entry
// calls it before runEngine.
#pragma once

struct engineExtension;

// Fills the map slot operation, the map registry rows and the current map's
// collision queries, as far as the map subsystem provides them yet; leaves
// every other field as it is.
void plugInMaps(engineExtension& extension);
