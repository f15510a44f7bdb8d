// plugInMaps: the map subsystem's fields of the engine's extension.
#include "map/plug_in.h"

#include "engine/extension.h"

void plugInMaps(engineExtension&) {
  // No map is loaded yet: map-drawing slots draw nothing and actors move
  // freely, as the null fields say.
}
