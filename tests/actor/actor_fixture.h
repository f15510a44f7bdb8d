// Shared helpers of the live-actor tests: actor types built in memory from
// commands (no preset file), the headless kit, the script runtime with the
// actor classes registered, and the actor manager emptied before each test.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "actor/actor.h"
#include "actor/actor_manager.h"
#include "actor/library.h"
#include "actor/plug_in.h"
#include "actor/preset.h"
#include "engine/camera.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/script_api.h"
#include "tests/engine/script_source.h"
#include "tests/support/headless_kit.h"

namespace actortest {

// ---- commands ---------------------------------------------------------------

inline std::shared_ptr<IScript> img(const std::string& key, int wait, int x = 0, int y = 0, int hw = 0, int h = 0) {
  auto c = std::make_shared<CScriptImg>();
  c->img_key = key;
  c->img_wait = wait;
  c->img_x = x;
  c->img_y = y;
  c->img_offset_x = hw;
  c->img_offset_y = h;
  return c;
}

// Constant move only (the other parts disabled).
inline std::shared_ptr<IScript> moveBy(double mx, double my) {
  auto c = std::make_shared<CScriptMove>();
  c->move_x = mx;
  c->move_x_disable = false;
  c->move_y = my;
  c->move_y_disable = false;
  return c;
}

inline std::shared_ptr<IScript> hit(int group, int x1, int y1, int x2, int y2, int target = 1) {
  auto c = std::make_shared<CScriptHit>();
  c->disable = false;
  c->group = group;
  c->target_group = target;
  c->x1 = x1;
  c->y1 = y1;
  c->x2 = x2;
  c->y2 = y2;
  return c;
}

inline std::shared_ptr<IScript> hitOff(int group) {
  auto c = std::make_shared<CScriptHit>();
  c->disable = true;
  c->group = group;
  return c;
}

inline std::shared_ptr<IScript> goTo(const std::string& motion, int step) {
  auto c = std::make_shared<CScriptTransition>();
  c->motion = motion;
  c->step = step;
  return c;
}

inline std::shared_ptr<IScript> scriptCall(const std::string& function) {
  auto c = std::make_shared<CScriptXtal>();
  c->function_name = function;
  return c;
}

inline std::shared_ptr<IScript> exitActor() { return std::make_shared<CScriptExit>(); }

// ---- types ------------------------------------------------------------------

struct typeBuilder {
  actorPreset preset;

  typeBuilder& motion(const std::string& name, motionScript commands) {
    preset.motion_map[name] = std::move(commands);
    return *this;
  }
  typeBuilder& texture(const std::string& name, int graph) {
    preset.texture_map[name] = graph;
    return *this;
  }
  // The type script: compiled and run from memory; its code object becomes
  // the type's code. passive: whether updates call its "passive".
  typeBuilder& script(const std::string& source, bool passive = false) {
    preset.xtal_code = shelltest::runSource(source);
    preset.xtal_passive = passive;
    return *this;
  }
  typeBuilder& texScale(double s) {
    preset.tex_scale = s;
    return *this;
  }
  // Installs the type in the library under name (replacing one of that name).
  void install(const std::string& name) { getActorLibrary().types[name] = preset; }
};

// ---- the environment ----------------------------------------------------------

// Once per process: the runtime, the actor plug-in and the registered classes.
inline void prepareRuntime() {
  static const bool ready = [] {
    getScriptHost();
    plugInActors(extension());
    registerScriptClasses();
    return true;
  }();
  (void)ready;
}

// The text a pending error leaves, or "" (and clears it).
inline std::string takeError() { return shelltest::takeErrorText(); }

class actorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prepareRuntime();
    headless_kit::start();
    getActorManager().init();
    getActorLibrary().types.clear();
    getCamera() = CCamera();
    getCamera().rebuildView();
    takeError();
  }
  void TearDown() override {
    getActorManager().init();
    getActorLibrary().types.clear();
    extension().currentMap = nullptr;
    takeError();
    kit::shutdown();
  }

  CActor& add(const std::string& type, const std::string& motion, int priority = 0) {
    std::string error;
    CActor* actor = getActorManager().add(type, motion, priority, &error);
    EXPECT_NE(actor, nullptr) << error;
    return *actor;
  }

  // Runs n update passes, capturing standard output (the error reports).
  std::string updateCapturing(int passes = 1) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < passes; ++i) getActorManager().update();
    return testing::internal::GetCapturedStdout();
  }

  // Runs script source whose top level uses the actor classes; returns the
  // code object (errors stay pending).
  xtal::Handle run(const std::string& source) { return shelltest::runSource(source); }
};

}  // namespace actortest
