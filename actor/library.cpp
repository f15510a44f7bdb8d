// CActorLibrary: installing, replacing and finding actor types, their scripts
// and textures, and playing sound effects by key.
#include "actor/library.h"

#include <boost/filesystem/operations.hpp>

#include "engine/globals.h"
#include "engine/script_host.h"
#include "platform/kit.h"

CActorLibrary& getActorLibrary() {
  static trackedObject<CActorLibrary> library("CActorLibrary");
  return library.object;
}

void createActorLibrary() { getActorLibrary(); }

void CActorLibrary::add(const std::string& name, const actorPreset& preset) {
  remove(name);
  types.emplace(name, preset);
}

void CActorLibrary::remove(std::string_view name) {
  const auto it = types.find(name);
  if (it == types.end()) return;
  for (const auto& [texture, graph] : it->second.texture_map) kit::releaseImage(graph);
  types.erase(it);
}

void CActorLibrary::setCommand(std::string_view name, const CCommand& table) {
  if (actorPreset* type = find(name)) type->command_table.command_map = table.command_map;
}

void CActorLibrary::loadXtal(const std::string& name) {
  actorPreset* type = find(name);
  if (!type) return;
  type->xtal_code = xtal::Handle(xtal::Value::null());
  CScriptHost& host = getScriptHost();
  const std::string code = "data/actor/" + name + "/code/";
  // Only a file compiles from disk: the compile loop would never end on a
  // folder of that name.
  boost::system::error_code error;
  if (boost::filesystem::is_regular_file(code + "script.xtal", error)) {
    host.compileFile(code + "script.xtal");
    type->xtal_code = host.lastCode();
    return;
  }
  if (kit::fileSize(code + "code.byte") < 0) return;
  host.loadArchived(code + "code.byte");
  type->xtal_code = host.lastCode();
}

void CActorLibrary::loadTypeTextures() {
  const std::string root = boost::filesystem::current_path().string() + "/data/actor/";
  for (auto& [name, type] : types)
    for (const std::string& entry : type.texture_list)
      type.texture_map[entry] = kit::loadImage(root + name + "/tex/" + entry);
}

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
