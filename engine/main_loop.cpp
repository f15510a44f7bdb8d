// runEngine, the frame loop and one frame (engine/main_loop.h).
#include "engine/main_loop.h"

#include <cstdlib>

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

void runEngine() {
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
  std::exit(0);
}
