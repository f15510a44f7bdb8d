// How the actor subsystem plugs into the engine: plugInActors fills the
// actor fields of an engineExtension (engine/extension.h). The executable's
// entry calls it before runEngine.
#pragma once

struct engineExtension;

// Fills the start-up steps, the actor slot operations, the actor registry
// rows and the collision queries actor movement asks the current map, as far
// as the actor subsystem provides them yet; leaves every other field as it is.
void plugInActors(engineExtension& extension);
