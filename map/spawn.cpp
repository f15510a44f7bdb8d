// Spawning a map object's actor through the actor manager.
#include "map/spawn.h"

void spawnMapActor(const std::string& type, double x, double y, int32_t priority) {
  // The actor manager is not part of this build yet: objects spawn nothing.
  (void)type;
  (void)x;
  (void)y;
  (void)priority;
}
