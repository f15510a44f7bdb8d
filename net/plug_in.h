// How the network link plugs into the engine: plugInNetwork fills the
// network fields of an engineExtension (engine/extension.h). The executable's
// entry calls it before runEngine.
#pragma once

struct engineExtension;

// Fills the network registry rows and the key link, as far as the network
// subsystem provides them yet; leaves every other field as it is.
void plugInNetwork(engineExtension& extension);
