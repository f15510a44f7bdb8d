// plugInActors: the actor subsystem's fields of the engine's extension.
#include "actor/plug_in.h"

#include "actor/actor.h"
#include "actor/actor_manager.h"
#include "actor/hit_result.h"
#include "actor/library.h"
#include "engine/binding.h"
#include "engine/extension.h"

void plugInActors(engineExtension& extension) {
  // Start-up: the library right after registration, the types after
  // "data/system/global.xtal".
  extension.createActorLibrary = &createActorLibrary;
  extension.loadActorTypes = &loadActorTypes;

  // The scene manager's actor slots: adding one makes the manager exist.
  extension.prepareActorManager = [] { getActorManager(); };
  extension.actorUpdate = [] { getActorManager().update(); };
  extension.actorRender = [](bool sort, int upper, int lower) { getActorManager().render(sort, upper, lower); };

  extension.actorClass = &classSymbol<CActor>();
  extension.hitResultClass = &classSymbol<HitResult>();
  extension.actorLibraryClass = &classSymbol<CActorLibrary>();
  extension.getActorLibrary = &getActorLibraryEntry;
  extension.actorManagerClass = &classSymbol<CActorManager>();
  extension.getActorManager = &getActorManagerEntry;
}
