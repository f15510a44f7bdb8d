// CSceneManager (engine/scene_manager.h): the frame's signal, scene changes
// and the layer slots.
#include "engine/scene_manager.h"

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
  if (!scene->isNull()) callMember(scene, "passive", binding::reference(this));
  reportPendingError();
}

void CSceneManager::changeScene(const std::string& name) {
  CScriptHost& host = getScriptHost();
  scene_ = xtal::Handle(xtal::Value::null());
  host.releaseLastCode();
  xtal::fullGc();
  host.runFile("data/scene/" + name + ".xtal");
  scene_ = host.lastCode();
  if (scene_->isUndefined()) scene_ = xtal::Handle(xtal::Value::null());
  if (!scene_->isNull()) {
    xtal::Handle scene = scene_;
    callMember(scene, "init", binding::reference(this));
  }
  reportPendingError();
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
