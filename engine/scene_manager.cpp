// CSceneManager (engine/scene_manager.h): the frame's signal, scene changes
// and the layer slots.
#include "engine/scene_manager.h"

#include <cstdio>

#include "engine/binding.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/script_host.h"

CSceneManager::~CSceneManager() = default;

void CSceneManager::update() {
  signal_();
  // A slot may have changed the scene: "passive" is the current scene's.
  // The copy keeps the scene alive through its own call even if that call
  // changes the scene.
  xtal::Handle scene = scene_;
  const char* lacking = nullptr;
  if (!scene->isNull()) lacking = callSceneMember(scene, "passive");
  reportPendingError(lacking ? sceneNote(lacking) : std::string());
}

const char* CSceneManager::callSceneMember(const xtal::Handle& scene, const char* name) {
  // The runtime's own error for calling a member the scene lacks is kept as
  // it is; only its report says which scene and member it was, when that
  // error is the one the report will print (an older pending error wins).
  const bool earlier = xtal::hasPendingException();
  const xtal::Value function = xtal::member(scene, name);
  xtal::Value args[1] = {binding::reference(this)};
  xtal::call(function, args);
  return function.isUndefined() && !earlier ? name : nullptr;
}

std::string CSceneManager::sceneNote(const char* member) const {
  return sceneFile_ + ": the scene has no \"" + member + "\": ";
}

void CSceneManager::changeScene(const std::string& name) {
  // A scene whose "init" (or top level) changes the scene runs the next
  // change inside its own call: without a bound of our own, a scene that
  // changes to itself would recurse until the runtime's call depth or the C
  // stack ran out, whichever comes first in this build.
  if (changeDepth_ >= kMaxNestedSceneChanges) {
    xtal::raise(xtal::str("changeScene(\"" + name + "\"): more than " + std::to_string(kMaxNestedSceneChanges) +
                          " scene changes nested inside one another (each scene's init changing the scene "
                          "again); the scene stays as it is"));
    return;
  }
  struct depthGuard {
    int& depth;
    explicit depthGuard(int& d) : depth(d) { ++depth; }
    ~depthGuard() { --depth; }
  } guard(changeDepth_);
  const uint64_t change = ++changeCount_;

  CScriptHost& host = getScriptHost();
  scene_ = xtal::Handle(xtal::Value::null());
  host.releaseLastCode();
  xtal::fullGc();
  const std::string file = "data/scene/" + name + ".xtal";
  const bool found = host.runFile(file);
  // A change made by the file's own top level has entered its scene (and
  // called its "init"): that change stands, and this one ends here.
  const char* lacking = nullptr;
  if (changeCount_ == change) {
    sceneFile_ = file;
    scene_ = host.lastCode();
    if (scene_->isUndefined()) scene_ = xtal::Handle(xtal::Value::null());
    if (!scene_->isNull()) {
      xtal::Handle scene = scene_;
      lacking = callSceneMember(scene, "init");
    }
    // Standard output, where the game's own lines go, stays as it was.
    if (!found)
      std::fprintf(stderr, "%s: no such scene (neither on disk nor in an archive); no scene is current\n",
                   file.c_str());
  }
  reportPendingError(lacking ? sceneNote(lacking) : std::string());
}

void CSceneManager::addSlotActorUpdate(int layer) {
  const engineExtension& ops = extension();
  if (ops.prepareActorManager) ops.prepareActorManager();
  auto update = ops.actorUpdate;
  addLayerSlot(layer, [update] {
    if (update) update();
  });
}

void CSceneManager::addSlotActorRender(int layer, bool sort, int upper, int lower) {
  const engineExtension& ops = extension();
  if (ops.prepareActorManager) ops.prepareActorManager();
  auto render = ops.actorRender;
  addLayerSlot(layer, [render, sort, upper, lower] {
    if (render) render(sort, upper, lower);
  });
}

void CSceneManager::addSlotMapRender(int layer, int layerBegin, int layerEnd) {
  // The map is looked up each time the slot runs (inside mapRender), so the
  // slot follows whatever map is current then, or draws nothing.
  auto render = extension().mapRender;
  addLayerSlot(layer, [render, layerBegin, layerEnd] {
    if (render) render(layerBegin, layerEnd);
  });
}

void CSceneManager::removeSlot(int layer) {
  auto found = slotTable_.find(layer);
  if (found == slotTable_.end()) return;
  found->second.disconnect();
  slotTable_.erase(found);
}

void CSceneManager::clearSlot() {
  // Also drops the one-shot notifications that have not run yet.
  signal_.disconnect_all_slots();
  slotTable_.clear();
}

void CSceneManager::postOneShot(boost::function<void()> work) {
  signal_.connect_extended(
      [work = std::move(work)](const boost::signals2::connection& self) {
        self.disconnect();
        work();
      },
      boost::signals2::at_back);
}
