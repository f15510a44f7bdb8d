// plugInActors: the actor subsystem's fields of the engine's extension.
#include "actor/plug_in.h"

#include "engine/extension.h"

void plugInActors(engineExtension&) {
  // Nothing of the actor subsystem plugs in yet: the command table and its
  // matcher are used by actor types, not called by the engine.
}
