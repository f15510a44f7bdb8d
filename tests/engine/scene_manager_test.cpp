// The scene manager: layer slots in ascending order with replacement and
// removal, one-shot notifications from other threads, scene changes that
// keep the slots, "init"/"passive" calls and their error reports.
//
// The layer-slot kinds call the extension's slot operations; here stand-ins
// record each call.
#include "engine/scene_manager.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/extension.h"
#include "engine/script_api.h"
#include "script_source.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace {

std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

void standInUpdate() { calls().push_back("update"); }
void standInRender(bool sort, int upper, int lower) {
  calls().push_back("render " + std::to_string(sort) + " " + std::to_string(upper) + " " + std::to_string(lower));
}
void standInMap(int begin, int end) { calls().push_back("map " + std::to_string(begin) + " " + std::to_string(end)); }

using strings = std::vector<std::string>;

class SceneManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    getScriptHost();
    registerScriptClasses();
    engineExtension& ops = extension();
    ops.actorUpdate = &standInUpdate;
    ops.actorRender = &standInRender;
    ops.mapRender = &standInMap;
  }
  void SetUp() override {
    headless_kit::start();
    manager.clearSlot();
    calls().clear();
    shelltest::takeErrorText();
  }
  void TearDown() override {
    manager.clearSlot();
    shelltest::takeErrorText();
    kit::shutdown();
  }
  // update() with standard output captured.
  std::string updateCapturing(int frames = 1) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < frames; ++i) manager.update();
    return testing::internal::GetCapturedStdout();
  }
  std::string changeSceneCapturing(const std::string& name) {
    testing::internal::CaptureStdout();
    manager.changeScene(name);
    return testing::internal::GetCapturedStdout();
  }
  CSceneManager& manager = getSceneManager();
  scratch::folder folder;
};

int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(SceneManager, LayersRunInAscendingOrderAndReplaceEachOther) {
  manager.addSlotActorUpdate(10);
  manager.addSlotMapRender(-5, 2, 3);
  manager.addSlotActorRender(0, true, 100, -100);
  manager.update();
  EXPECT_EQ(calls(), (strings{"map 2 3", "render 1 100 -100", "update"}));

  // An actor-drawing slot at the update's layer replaces it: drawn, no longer updated.
  calls().clear();
  manager.addSlotActorRender(10, false, 5, 1);
  manager.update();
  EXPECT_EQ(calls(), (strings{"map 2 3", "render 1 100 -100", "render 0 5 1"}));

  calls().clear();
  manager.removeSlot(0);
  manager.removeSlot(77);  // no slot there: nothing happens
  manager.addSlotActorUpdate(77);
  manager.update();
  EXPECT_EQ(calls(), (strings{"map 2 3", "render 0 5 1", "update"}));

  calls().clear();
  manager.clearSlot();
  manager.update();
  EXPECT_TRUE(calls().empty());
}

TEST_F(SceneManager, OneShotNotificationsFromAnotherThreadRunOnceAfterTheLayers) {
  manager.addSlotActorUpdate(5);
  std::thread poster([this] {
    manager.postOneShot([] { calls().push_back("first"); });
    manager.postOneShot([] { calls().push_back("second"); });
  });
  poster.join();
  manager.addSlotActorUpdate(-1);
  manager.update();
  manager.update();
  EXPECT_EQ(calls(), (strings{"update", "update", "first", "second", "update", "update"}));
}

// Posting races the main thread's firings: every notification still runs
// exactly once, on the main thread.
TEST_F(SceneManager, ConcurrentPostsEachRunExactlyOnceOnTheMainThread) {
  constexpr int kPosts = 2000;
  static int delivered;
  static bool offMainThread;
  delivered = 0;
  offMainThread = false;
  static std::thread::id mainThread;
  mainThread = std::this_thread::get_id();
  std::thread poster([this] {
    for (int i = 0; i < kPosts; ++i)
      manager.postOneShot([] {
        ++delivered;
        offMainThread = offMainThread || std::this_thread::get_id() != mainThread;
      });
  });
  for (int frame = 0; frame < 100000 && delivered < kPosts; ++frame) manager.update();
  poster.join();
  for (int frame = 0; frame < 3; ++frame) manager.update();
  EXPECT_EQ(delivered, kPosts);
  EXPECT_FALSE(offMainThread);
}

TEST_F(SceneManager, NotificationPostedDuringAFiringRunsInTheNextFrame) {
  extension().mapRender = [](int, int) {
    calls().push_back("layer");
    if (calls().size() == 1) {
      std::thread([] { getSceneManager().postOneShot([] { calls().push_back("note"); }); }).join();
    }
  };
  manager.addSlotMapRender(0, 0, 1000);
  extension().mapRender = &standInMap;
  manager.update();
  EXPECT_EQ(calls(), (strings{"layer"}));
  manager.update();
  EXPECT_EQ(calls(), (strings{"layer", "layer", "note"}));
}

TEST_F(SceneManager, ClearSlotDiscardsAPendingNotification) {
  manager.postOneShot([] { calls().push_back("note"); });
  manager.clearSlot();
  manager.update();
  EXPECT_TRUE(calls().empty());
}

TEST_F(SceneManager, ScenesCallInitAndPassiveWithTheManagerAndKeepSlots) {
  folder.write("data/scene/a.xtal",
               "fun init(sm) { println(\"a init \" ~ (sm === getSceneManager()).to_s); sm.addSlotMapRender(7); "
               "sm.addSlotMapRender(8, layer_end: 5); sm.addSlotMapRender(9, 3, 4); }\n"
               "fun passive(sm) { println(\"a passive\"); }\n");
  folder.write("data/scene/b.xtal", "fun init(sm) { println(\"b init\"); }\nfun passive(sm) { println(\"b passive\"); }\n");
  EXPECT_EQ(changeSceneCapturing("a"), "a init true\n");
  EXPECT_EQ(updateCapturing(), "a passive\n");
  EXPECT_EQ(calls(), (strings{"map 0 1000", "map 0 5", "map 3 4"}));

  // The new scene sets up no slots: the old ones keep running.
  calls().clear();
  EXPECT_EQ(changeSceneCapturing("b"), "b init\n");
  EXPECT_EQ(updateCapturing(), "b passive\n");
  EXPECT_EQ(calls(), (strings{"map 0 1000", "map 0 5", "map 3 4"}));

  // No file for the name: no scene, no "passive", the slots go on, nothing printed.
  calls().clear();
  EXPECT_EQ(changeSceneCapturing("nowhere"), "");
  EXPECT_TRUE(manager.scene().isNull());
  EXPECT_EQ(updateCapturing(2), "");
  EXPECT_EQ(calls().size(), 6u);
}

// A scene without "passive" gets the runtime's not-defined error every
// frame; the report names the scene file and the member it lacks.
TEST_F(SceneManager, SceneWithoutPassiveReportsXRE1015EveryFrame) {
  struct lazyCase {
    const char* scene;
    const char* source;
    const char* initReport;  // a part of what changeScene prints
  };
  const lazyCase cases[] = {
      {"lazy", "fun init(sm) { }\n", ""},
      {"empty", "", "data/scene/empty.xtal: the scene has no \"init\": "},
      // The top level's error is the one reported for "init" (the runtime
      // keeps the older error): no note of the missing "init" there.
      {"broken", "throw \"top level broke\";\nfun passive(sm) { }\n", "top level broke"},
  };
  for (const lazyCase& c : cases) {
    SCOPED_TRACE(c.scene);
    folder.write(std::string("data/scene/") + c.scene + ".xtal", c.source);
    const std::string init = changeSceneCapturing(c.scene);
    EXPECT_NE(init.find(c.initReport), std::string::npos) << init;
    if (std::string(c.scene) == "broken") {
      EXPECT_EQ(init.find("has no"), std::string::npos) << init;
    }
    const std::string out = updateCapturing(3);
    EXPECT_EQ(count(out, "XRE1015"), 3) << out;
    // The same report each frame: the scene, the member, the error's text
    // (its key kept) and a line feed.
    ASSERT_EQ(out.size() % 3, 0u);
    const std::string one = out.substr(0, out.size() / 3);
    EXPECT_EQ(out, one + one + one);
    EXPECT_EQ(one.rfind(std::string("data/scene/") + c.scene + ".xtal: the scene has no \"passive\": ", 0), 0u) << one;
    EXPECT_EQ(one.back(), '\n');
  }
}

// A passive that raises the not-defined error itself is not said to be
// missing.
TEST_F(SceneManager, NotDefinedErrorOfAPresentPassiveIsNotCalledMissing) {
  folder.write("data/scene/typo.xtal", "fun init(sm) { }\nfun passive(sm) { no_such_function_here(); }\n");
  changeSceneCapturing("typo");
  const std::string out = updateCapturing();
  EXPECT_NE(out.find("no_such_function_here"), std::string::npos) << out;
  EXPECT_EQ(out.find("has no"), std::string::npos) << out;
}

// A scene found nowhere: one line on standard error, nothing on standard
// output, no scene.
TEST_F(SceneManager, MissingSceneFileSaysSoOnStandardError) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(changeSceneCapturing("nowhere"), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "data/scene/nowhere.xtal: no such scene (neither on disk nor in an archive); no scene is current\n");
  EXPECT_TRUE(manager.scene().isNull());
}

TEST_F(SceneManager, ErrorsOfInitAndTopLevelAreReportedAndTheGameGoesOn) {
  folder.write("data/scene/bad.xtal",
               "throw \"top level broke\";\n"
               "fun init(sm) { println(\"never\"); }\n");
  folder.write("data/scene/worse.xtal",
               "fun init(sm) { throw \"init broke\"; }\n"
               "fun passive(sm) { println(\"still running\"); throw \"passive broke\"; }\n");
  // The top level stopped before "init" was defined: the top-level error is
  // pending when init is called, and the report prints it (the runtime keeps
  // the older error).
  std::string out = changeSceneCapturing("bad");
  EXPECT_NE(out.find("top level broke"), std::string::npos) << out;
  EXPECT_EQ(out.find("never"), std::string::npos);

  out = changeSceneCapturing("worse");
  EXPECT_NE(out.find("init broke"), std::string::npos) << out;
  out = updateCapturing(2);
  EXPECT_EQ(count(out, "still running"), 2) << out;
  EXPECT_EQ(count(out, "passive broke"), 2) << out;
}

TEST_F(SceneManager, SceneChangedByASlotGetsPassiveInTheSameUpdate) {
  folder.write("data/scene/one.xtal", "fun init(sm) { }\nfun passive(sm) { println(\"one\"); sm.changeScene(\"two\"); }\n");
  folder.write("data/scene/two.xtal", "fun init(sm) { println(\"two init\"); }\nfun passive(sm) { println(\"two\"); }\n");
  folder.write("data/scene/three.xtal", "fun init(sm) { println(\"three init\"); }\nfun passive(sm) { println(\"three\"); }\n");
  changeSceneCapturing("one");
  // "passive" changing the scene: the new scene's passive waits for the next frame.
  EXPECT_EQ(updateCapturing(), "one\ntwo init\n");
  EXPECT_EQ(updateCapturing(), "two\n");

  // A layer slot changing the scene: the same update calls the new passive.
  extension().mapRender = [](int, int) {
    if (calls().empty()) {
      calls().push_back("switch");
      getSceneManager().changeScene("three");
    }
  };
  manager.addSlotMapRender(0, 0, 1000);
  extension().mapRender = &standInMap;
  EXPECT_EQ(updateCapturing(), "three init\nthree\n");
}

// Scene changes from "init" nest inside one another. The nesting is bounded
// by the scene manager itself, well before the runtime's call depth or the C
// stack (whose use differs between the normal and the sanitizer builds), so
// both builds end the same way: the innermost scene that was entered is
// current and reaches "passive", and one script error says why the next
// change was refused.
TEST_F(SceneManager, ScenesChangingInInitAreBoundedAndTheNestedChangeWins) {
  folder.write("data/scene/self.xtal",
               "fun init(sm) { println(\"self init\"); sm.changeScene(\"self\"); println(\"self after\"); }\n"
               "fun passive(sm) { println(\"self passive\"); }\n");
  folder.write("data/scene/ping.xtal",
               "fun init(sm) { println(\"ping init\"); sm.changeScene(\"pong\"); }\n"
               "fun passive(sm) { println(\"ping passive\"); }\n");
  folder.write("data/scene/pong.xtal",
               "fun init(sm) { println(\"pong init\"); sm.changeScene(\"ping\"); }\n"
               "fun passive(sm) { println(\"pong passive\"); }\n");
  std::string out = changeSceneCapturing("self");
  EXPECT_EQ(count(out, "self init"), kMaxNestedSceneChanges) << out;
  // The innermost init stopped at the refused change; every outer one went on.
  EXPECT_EQ(count(out, "self after"), kMaxNestedSceneChanges - 1) << out;
  EXPECT_EQ(count(out, "scene changes nested inside one another"), 1) << out;
  EXPECT_EQ(count(out, "changeScene(\"self\"): more than 32"), 1) << out;
  EXPECT_EQ(updateCapturing(), "self passive\n");

  out = changeSceneCapturing("ping");
  EXPECT_EQ(count(out, "ping init"), kMaxNestedSceneChanges / 2) << out;
  EXPECT_EQ(count(out, "pong init"), kMaxNestedSceneChanges / 2) << out;
  EXPECT_EQ(count(out, "changeScene(\"ping\"): more than"), 1) << out;
  EXPECT_EQ(updateCapturing(), "pong passive\n");
}

// A scene file whose top level changes the scene: the scene it changed to
// stands and its "init" runs once; the file's own scene is never entered.
TEST_F(SceneManager, ChangeFromATopLevelStandsAndInitRunsOnce) {
  folder.write("data/scene/hop.xtal",
               "getSceneManager().changeScene(\"land\");\n"
               "fun init(sm) { println(\"hop init\"); }\n"
               "fun passive(sm) { println(\"hop passive\"); }\n");
  folder.write("data/scene/land.xtal",
               "fun init(sm) { println(\"land init\"); }\nfun passive(sm) { println(\"land passive\"); }\n");
  EXPECT_EQ(changeSceneCapturing("hop"), "land init\n");
  EXPECT_EQ(updateCapturing(), "land passive\n");
}

TEST_F(SceneManager, ScriptMethodsDriveTheSlots) {
  xtal::Handle code = shelltest::runSource(
      "sm: getSceneManager();\n"
      "sm.addSlotActorUpdate(3);\n"
      "sm.addSlotActorRender(1, 0, 9, -9);\n"   // 0 is true in the script
      "sm.addSlotActorRender(2, null, 4, 2);\n"
      "sm.addSlotMapRender(-2, layer_begin: 4);\n"
      "sm.removeSlot(2);\n");
  EXPECT_EQ(shelltest::takeErrorText(), "");
  manager.update();
  EXPECT_EQ(calls(), (strings{"map 4 1000", "render 1 9 -9", "update"}));
  shelltest::runSource("getSceneManager().clearSlot();\n");
  calls().clear();
  manager.update();
  EXPECT_TRUE(calls().empty());
}

}  // namespace
