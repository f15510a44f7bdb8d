/*
 * Creates the engine-wide objects on demand and logs their lifetimes. A getter's first call
 * constructs a trackedObject, which appends its name to the creation list; its destructor passes
 * the name to the observer, if one is set. The order of first calls therefore shapes the teardown.
 */
#include "engine/globals.h"

#include "engine/bgm.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"

namespace {

std::vector<std::string>& creationList() {
  // Made on the first noteCreated, which runs inside the first tracked
  // object's constructor, so it completes first and is destroyed last.
  static std::vector<std::string> list;
  return list;
}

// A plain pointer has no destructor to run, so the slot stays readable while other statics are
// being destroyed at exit.
teardownObserver& observerSlot() {
  static teardownObserver observer = nullptr;
  return observer;
}

}  // namespace

const std::vector<std::string>& creationOrder() { return creationList(); }
void noteCreated(const char* name) { creationList().emplace_back(name); }
void setTeardownObserver(teardownObserver observer) { observerSlot() = observer; }
void noteDestroyed(const char* name) {
  if (teardownObserver observer = observerSlot()) observer(name);
}

// If the constructor run here calls another getter for the first time, that other object completes
// first and is destroyed after this one.
CScriptHost& getScriptHost() {
  static trackedObject<CScriptHost> host("CScriptHost");
  return host.object;
}

CSceneManager& getSceneManager() {
  static trackedObject<CSceneManager> manager("CSceneManager");
  return manager.object;
}

CCamera& getCamera() {
  static trackedObject<CCamera> camera("CCamera");
  return camera.object;
}

CRandom& getRandomUtil() {
  static trackedObject<CRandom> random("CRandom");
  return random.object;
}

CInput& getInputManager() {
  static trackedObject<CInput> input("CInput");
  return input.object;
}

CBGM& getBGMManager() {
  static trackedObject<CBGM> bgm("CBGM");
  return bgm.object;
}
