// CActorLibrary: installing, replacing and finding actor types, and playing
// sound effects by key.
#include "actor/library.h"

#include "platform/kit.h"

CActorLibrary& actorLibrary() {
  static CActorLibrary library;
  return library;
}

void createActorLibrary() { actorLibrary(); }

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
