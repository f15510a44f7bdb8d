// plugInNetwork: the network link's fields of the engine's extension.
#include "net/plug_in.h"

#include "engine/extension.h"

void plugInNetwork(engineExtension&) {
  // No link yet: the input update reads local input every frame, as a null
  // key link says.
}
