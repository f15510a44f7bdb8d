// The whole process road with the headless kit: start-up order, the frame
// loop, the ways out, and the exit-time teardown in reverse creation order
// with the kit shut down at its place. Each case runs in a fresh child
// process (death-test style "threadsafe" re-runs the binary), because the
// road ends the process and creates the process-wide objects once.
#include "engine/main_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "engine/extension.h"
#include "engine/scene_manager.h"
#include "engine/startup.h"
#include "platform/kit/keys.h"
#include "shell_fixture.h"

using shelltest::gameFolder;

namespace {

// Teardown trace on standard error: "~name" per destroyed object, the exit
// handler with whether the kit was still running and how many frames were
// flipped.
void traceTeardown(const char* name) {
  if (std::string(name) == "onProcessExit") {
    int flips = 0;
    for (const auto& r : kit::headless::records()) flips += r.op == kit::headless::Op::FlipScreen;
    std::fprintf(stderr, "~onProcessExit(kit=%d,flips=%d)", kit::initialised() ? 1 : 0, flips);
  }
  else
    std::fprintf(stderr, "~%s", name);
}

std::string& childFolder() {
  static std::string* path = new std::string;  // outlives every exit handler
  return *path;
}

class ProcessRoad : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Runs the engine in `folder` (as the executable's folder) with the
  // headless kit, script output going to standard error so the death test
  // sees it in order with the teardown trace.
  static void run(const gameFolder& folder, bool windowClosed = false, bool escapeDown = false,
                  bool observerSet = false) {
    ::dup2(2, 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A road that never ends fails the case instead of hanging the suite.
    ::alarm(20);
    // The child never returns to the folder's destructor: the first exit
    // handler (so the last to run) removes it.
    childFolder() = folder.root().string();
    std::atexit([] { boost::filesystem::remove_all(childFolder()); });
    setExecutableFolderForTesting(folder.root().string());
    if (!observerSet) setTeardownObserver(&traceTeardown);
    kit::headless::install();
    kit::headless::setWindowClosed(windowClosed);
    if (escapeDown) kit::headless::setKey(kit::kKeyEscape, true);
    runEngine();
  }

  void writeGame(const gameFolder& folder, const std::string& passiveBody) {
    folder.write("data/system/system.xtal", "TITLE: \"Road\";\n");
    folder.write("data/system/global.xtal", "println(\"global\");\n");
    folder.write("data/scene/start.xtal",
                 "frames: 0;\n"
                 "fun init(sm) { println(\"init\"); }\n"
                 "fun passive(sm) {\n"
                 "  frames = frames + 1;\n"
                 "  println(\"passive \" ~ frames.to_s);\n" +
                     passiveBody + "}\n");
  }
};

TEST_F(ProcessRoad, ScriptExitTearsDownInReverseCreationOrder) {
  gameFolder folder;
  writeGame(folder, "if (frames == 2) { exit(); }\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0),
              "global\ninit\npassive 1\npassive 2\n"
              "~CCamera~CInput~CSceneManager~screenSizeTable~onProcessExit\\(kit=1,flips=1\\)~CScriptHost$");
}

// Prints the recorded creation order once, at the first destruction.
void traceCreation(const char*) {
  static bool printed = false;
  if (printed) return;
  printed = true;
  std::string list;
  for (const std::string& name : creationOrder()) list += name + ",";
  std::fprintf(stderr, "created=%s", list.c_str());
}

TEST_F(ProcessRoad, CreationOrderFollowsTheStartUpRoad) {
  gameFolder folder;
  writeGame(folder, "exit();\n");
  EXPECT_EXIT(
      {
        setTeardownObserver(&traceCreation);
        run(folder, false, false, true);
      },
      ::testing::ExitedWithCode(0), "created=CScriptHost,onProcessExit,screenSizeTable,CSceneManager,CInput,CCamera,$");
}

TEST_F(ProcessRoad, ClosedWindowBeforeTheFirstFrameRunsInitOnly) {
  gameFolder folder;
  writeGame(folder, "");
  EXPECT_EXIT(run(folder, true), ::testing::ExitedWithCode(0),
              "global\ninit\n~CSceneManager~screenSizeTable~onProcessExit\\(kit=1,flips=0\\)~CScriptHost$");
}

TEST_F(ProcessRoad, ExitFromTheSystemScriptEndsBeforeTheKitStarts) {
  gameFolder folder;
  writeGame(folder, "");
  folder.write("data/system/system.xtal", "println(\"system\");\nexit();\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0), "system\n~onProcessExit\\(kit=0,flips=0\\)~CScriptHost$");
}

TEST_F(ProcessRoad, ExitFromGlobalScriptSkipsTheScenes) {
  gameFolder folder;
  writeGame(folder, "");
  folder.write("data/system/global.xtal", "println(\"global\");\nexit();\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0),
              "global\n~screenSizeTable~onProcessExit\\(kit=1,flips=0\\)~CScriptHost$");
}

TEST_F(ProcessRoad, GetterCalledEarlyCreatesItsObjectEarly) {
  gameFolder folder;
  writeGame(folder, "if (frames == 1) { exit(); }\n");
  // The system script asks for the camera before the kit starts: it is
  // created then, so it outlives everything made later, the kit included.
  folder.write("data/system/system.xtal", "getCamera();\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0),
              "global\ninit\npassive 1\n"
              "~CInput~CSceneManager~screenSizeTable~CCamera~onProcessExit\\(kit=1,flips=0\\)~CScriptHost$");
}

TEST_F(ProcessRoad, EscapeHeldAtStartEndsInTheFirstInputUpdate) {
  gameFolder folder;
  writeGame(folder, "");
  EXPECT_EXIT(run(folder, false, true), ::testing::ExitedWithCode(0),
      "global\ninit\n~CInput~CSceneManager~screenSizeTable~onProcessExit\\(kit=1,flips=0\\)~CScriptHost$");
}

// Stand-in for a layer slot's work: counts frames, closes the window in the
// third one.
void closeOnThirdFrame(int, int) {
  static int frames = 0;
  std::fprintf(stderr, "frame%d", ++frames);
  if (frames == 3) kit::headless::setWindowClosed(true);
}

TEST_F(ProcessRoad, MissingFilesGiveDefaultsAndTheLoopRunsUntilTheWindowCloses) {
  gameFolder folder;
  // No system script, no global script, no start scene: only a layer slot,
  // added before start-up (so the scene manager is the first object made).
  folder.write("data/readme.txt", "empty game");
  EXPECT_EXIT(
      {
        extension().mapRender = &closeOnThirdFrame;
        getSceneManager().addSlotMapRender(0, 0, 1000);
        run(folder);
      },
      ::testing::ExitedWithCode(0),
      "frame1frame2frame3~CCamera~CInput~screenSizeTable~onProcessExit\\(kit=1,flips=3\\)~CScriptHost~CSceneManager$");
}

}  // namespace
