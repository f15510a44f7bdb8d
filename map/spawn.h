// Spawning the actors that a map's object groups name: the one place where
// map loading reaches the actor manager.
#pragma once

#include <cstdint>
#include <string>

// The motion every spawned actor starts in, "初期化" in the engine's
// Shift-JIS text.
inline constexpr const char* kSpawnMotion = "\x8F\x89\x8A\xFA\x89\xBB";

// Adds an actor of type `type` in the motion kSpawnMotion with priority
// `priority` to the actor manager and puts it at (x, y) directly, with no
// collision handling. The actor belongs to the actor manager: the map keeps
// nothing of it. Throws mapLoadError when the manager cannot add the actor
// (no such type, no such motion), which ends the map's load.
void spawnMapActor(const std::string& type, double x, double y, int32_t priority);
