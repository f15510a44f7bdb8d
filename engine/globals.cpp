// The engine-wide objects' getters and the teardown observer (engine/globals.h).
#include "engine/globals.h"

#include "engine/bgm.h"
#include "engine/camera.h"
#include "engine/input.h"
#include "engine/random.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"

namespace {

// The slot starts as a constant null and has no destructor, so exit-time destructors can still
// read it.
teardownObserver& observerSlot() {
  static teardownObserver observer = nullptr;
  return observer;
}

}  // namespace

void setTeardownObserver(teardownObserver observer) { observerSlot() = observer; }
// A trackedObject calls this from its destructor body, before its object member is destroyed.
void noteDestroyed(const char* name) {
  if (teardownObserver observer = observerSlot()) observer(name);
}

// runRoad calls this before initEngine registers onProcessExit, so the host is destroyed after
// that handler shuts the kit down.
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

// The first call also resets the kit's text input and assigns its pad keys, through CInput's
// constructor.
CInput& getInputManager() {
  static trackedObject<CInput> input("CInput");
  return input.object;
}

CBGM& getBGMManager() {
  static trackedObject<CBGM> bgm("CBGM");
  return bgm.object;
}
