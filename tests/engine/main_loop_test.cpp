// The whole process road with the headless kit: start-up order, the frame
// loop, the ways out, and the kit shut down at its place in the exit-time
// teardown. Each case runs in a fresh child process (death-test style
// "threadsafe" re-runs the binary), because the road ends the process and
// creates the process-wide objects once.
#include "engine/main_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/process_setup.h"
#include "engine/scene_manager.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "platform/kit/keys.h"
#include "tests/support/scratch_folder.h"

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
  static void run(const scratch::folder& folder, bool windowClosed = false, bool escapeDown = false) {
    ::dup2(2, 1);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // A road that never ends fails the case instead of hanging the suite.
    ::alarm(20);
    // The child never returns to the folder's destructor: the first exit
    // handler (so the last to run) removes it.
    childFolder() = folder.root().string();
    std::atexit([] { boost::filesystem::remove_all(childFolder()); });
    setExecutableFolderForTesting(folder.root().string());
    setTeardownObserver(&traceTeardown);
    kit::headless::install();
    kit::headless::setWindowClosed(windowClosed);
    if (escapeDown) kit::headless::setKey(kit::kKeyEscape, true);
    runEngine();
  }

  void writeGame(const scratch::folder& folder, const std::string& passiveBody) {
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

// The order of the teardown that matters, asserted as relative order: the
// kit is shut down after the scene manager is destroyed and before the
// script host is.
TEST_F(ProcessRoad, ScriptExitShutsTheKitDownAfterTheSceneManagerAndBeforeTheScriptHost) {
  scratch::folder folder;
  writeGame(folder, "if (frames == 2) { exit(); }\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0),
              "\nglobal\ninit\npassive 1\npassive 2\n.*~CSceneManager~.*onProcessExit\\(kit=1,flips=1\\).*~CScriptHost");
}

TEST_F(ProcessRoad, ClosedWindowBeforeTheFirstFrameRunsInitOnly) {
  scratch::folder folder;
  writeGame(folder, "");
  EXPECT_EXIT(run(folder, true), ::testing::ExitedWithCode(0),
              "\nglobal\ninit\n~[^\n]*onProcessExit\\(kit=1,flips=0\\)");
}

TEST_F(ProcessRoad, ExitFromTheSystemScriptEndsBeforeTheKitStarts) {
  scratch::folder folder;
  writeGame(folder, "");
  folder.write("data/system/system.xtal", "println(\"system\");\nexit();\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0), "\nsystem\n~[^\n]*onProcessExit\\(kit=0,flips=0\\)");
}

TEST_F(ProcessRoad, ExitFromGlobalScriptSkipsTheScenes) {
  scratch::folder folder;
  writeGame(folder, "");
  folder.write("data/system/global.xtal", "println(\"global\");\nexit();\n");
  EXPECT_EXIT(run(folder), ::testing::ExitedWithCode(0),
              "\nglobal\n~[^\n]*onProcessExit\\(kit=1,flips=0\\)");
}

TEST_F(ProcessRoad, EscapeHeldAtStartEndsInTheFirstInputUpdate) {
  scratch::folder folder;
  writeGame(folder, "");
  EXPECT_EXIT(run(folder, false, true), ::testing::ExitedWithCode(0),
      "\nglobal\ninit\n~[^\n]*onProcessExit\\(kit=1,flips=0\\)");
}

// Stand-in for a layer slot's work: counts frames, closes the window in the
// third one.
void closeOnThirdFrame(int, int) {
  static int frames = 0;
  std::fprintf(stderr, "frame%d", ++frames);
  if (frames == 3) kit::headless::setWindowClosed(true);
}

TEST_F(ProcessRoad, MissingFilesGiveDefaultsAndTheLoopRunsUntilTheWindowCloses) {
  scratch::folder folder;
  // No system script, no global script, no start scene: only a layer slot,
  // added before start-up.
  folder.write("data/readme.txt", "empty game");
  EXPECT_EXIT(
      {
        extension().mapRender = &closeOnThirdFrame;
        getSceneManager().addSlotMapRender(0, 0, 1000);
        run(folder);
      },
      ::testing::ExitedWithCode(0),
      "\nframe1frame2frame3~[^\n]*onProcessExit\\(kit=1,flips=3\\)");
}

// An allocation failure that nothing closer caught ends the run with a line
// and its own exit code, never as an abort.
TEST_F(ProcessRoad, AnUncaughtAllocationFailureEndsWithALineNotAnAbort) {
  scratch::folder folder;
  writeGame(folder, "");
  EXPECT_EXIT(
      {
        extension().loadActorTypes = [] { throw std::bad_alloc(); };
        run(folder);
      },
      ::testing::ExitedWithCode(kOutOfMemoryExitCode), "\nglobal\nbrisen: out of memory; the game ends\n");
}

}  // namespace
