// Spawning a map object's actor through the actor manager.
#include "map/spawn.h"

#include "actor/actor_manager.h"
#include "map/map.h"

void spawnMapActor(const std::string& type, double x, double y, int32_t priority) {
  std::string error;
  CActor* actor = getActorManager().add(type, kSpawnMotion, priority, &error);
  if (!actor) throw mapLoadError("an object of type \"" + type + "\" cannot be spawned: " + error);
  actor->x = x;
  actor->y = y;
}
