// runEngine, the frame loop and one frame (engine/main_loop.h).
#include "engine/main_loop.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/input.h"
#include "engine/script_api.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"
#include "engine/process_setup.h"
#include "platform/kit.h"
#include "platform/xtal/xtal.h"

void runFrame() {
  // Input first: it may end the process (Escape) or wait for the peer.
  getInputManager().update();
  getCamera().rebuildView();
  kit::clearScreen();
  getSceneManager().update();
  xtal::gc();
  kit::flipScreen();
}

void runFrameLoop() {
  while (kit::processMessages() != -1) runFrame();
}

namespace {

// Start-up, then the frame loop (which ends the process).
void runRoad() {
  getScriptHost();
  registerScriptClasses();
  if (auto create = extension().createActorLibrary) create();
  initEngine();
  CScriptHost& host = getScriptHost();
  host.runFile("data/system/global.xtal");
  // Held for the whole run: the process always ends through exit, so this
  // reference is never released and what the code object owns lives on.
  static xtal::Handle* globalCode = new xtal::Handle(host.lastCode());
  (void)globalCode;
  if (auto load = extension().loadActorTypes) load();
  getSceneManager().changeScene("start");
  runFrameLoop();
}

}  // namespace

void runEngine() {
  // The reads of game files catch their own allocation failures; this is
  // the last stop for any other, so that none ends the process as an abort.
  try {
    runRoad();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "brisen: out of memory; the game ends\n");
    std::exit(kOutOfMemoryExitCode);
  }
  std::exit(0);
}
