// CActorLibrary: installing, replacing and finding actor types, and playing
// sound effects by key.
#include "actor/library.h"

#include "engine/globals.h"
#include "platform/kit.h"

CActorLibrary& getActorLibrary() {
  static trackedObject<CActorLibrary> library("CActorLibrary");
  return library.object;
}

void createActorLibrary() { getActorLibrary(); }

const actorPreset* CActorLibrary::find(std::string_view name) const {
  const auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

actorPreset* CActorLibrary::find(std::string_view name) {
  const auto it = types.find(name);
  return it == types.end() ? nullptr : &it->second;
}

int32_t CActorLibrary::seHandle(std::string_view key) const {
  const auto it = se_map.find(key);
  return it == se_map.end() ? -1 : it->second;
}

void CActorLibrary::playSE(std::string_view key) const { kit::playSound(seHandle(key), kit::kPlayOnce); }
