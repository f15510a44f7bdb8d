// plugInActors: the actor subsystem's fields of the engine's extension.
#include "actor/plug_in.h"

#include "actor/library.h"
#include "engine/binding.h"
#include "engine/extension.h"

void plugInActors(engineExtension& extension) {
  // Start-up: the library right after registration, the types after
  // "data/system/global.xtal".
  extension.createActorLibrary = &createActorLibrary;
  extension.loadActorTypes = &loadActorTypes;
  extension.actorLibraryClass = &classSymbol<CActorLibrary>();
  extension.getActorLibrary = &getActorLibraryEntry;
}
