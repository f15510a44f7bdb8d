// The registry and the global functions: what scripts find in lib (the
// extension's rows only when filled), the getters' identity, loadTexture's
// cells and exit.
#include "engine/script_api.h"

#include <gtest/gtest.h>

#include "engine/extension.h"
#include "engine/load_texture.h"
#include "engine/scene_manager.h"
#include "script_source.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace {

// A 24-bit BMP of the given size, every pixel grey.
std::string bmp(int width, int height) {
  int rowBytes = (width * 3 + 3) & ~3;
  int dataSize = rowBytes * height;
  std::string b(54 + dataSize, '\0');
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xff);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1;
  b[28] = 24;
  put32(34, uint32_t(dataSize));
  for (int i = 54; i < int(b.size()); ++i) b[i] = char(0x80);
  return b;
}

// A row an upper subsystem fills through the extension: the actor
// manager's getter, answering a marker.
xtal::Value standInActorManager(xtal::NativeCall&) { return xtal::Value::integer(4711); }

class Registry : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    getScriptHost();
    extension().getActorManager = &standInActorManager;
    registerScriptClasses();
  }
  void SetUp() override {
    headless_kit::start();
    shelltest::takeErrorText();
  }
  void TearDown() override {
    shelltest::takeErrorText();
    kit::shutdown();
  }
};

std::vector<std::pair<int, int>> cellSizes(xtal::Value cells) {
  std::vector<std::pair<int, int>> sizes;
  for (size_t i = 0; i < xtal::arraySize(cells); ++i) {
    xtal::Value cell = xtal::arrayAt(cells, i);
    int w = -1, h = -1;
    if (cell.isInt()) kit::getImageSize(cell.asInt(), &w, &h);
    sizes.emplace_back(w, h);
  }
  return sizes;
}

using sizes = std::vector<std::pair<int, int>>;

// Cells run left to right, rows top to bottom; a cell over the right or
// bottom edge is cut off there, and one whose corner lies outside is -1.
TEST_F(Registry, LoadTextureCutsCellsInRowOrder) {
  scratch::folder folder;
  folder.write("data/tex/sheet.bmp", bmp(48, 40));
  xtal::Handle cells = loadTexture("tex/sheet.bmp", 2, 3, 32, 16);
  EXPECT_EQ(cellSizes(cells), (sizes{{32, 16}, {16, 16}, {32, 16}, {16, 16}, {32, 8}, {16, 8}}));

  xtal::Handle wide = loadTexture("tex/sheet.bmp", 3, 1, 32, 16);
  ASSERT_EQ(xtal::arraySize(wide), 3u);
  EXPECT_EQ(xtal::arrayAt(wide, 2).asInt(), -1);

  for (auto [x, y] : {std::pair{0, 3}, std::pair{2, 0}, std::pair{-1, 2}, std::pair{2, -5}})
    EXPECT_EQ(xtal::arraySize(loadTexture("tex/sheet.bmp", x, y, 8, 8)), 0u) << x << "," << y;
}

TEST_F(Registry, LoadTextureOfAMissingFileGivesMinusOneCells) {
  scratch::folder folder;
  xtal::Handle cells = loadTexture("nothing.png", 2, 2, 8, 8);
  ASSERT_EQ(xtal::arraySize(cells), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(xtal::arrayAt(cells, i).asInt(), -1);
}

TEST_F(Registry, ScriptsSeeTheClassesAndFunctions) {
  scratch::folder folder;
  folder.write("data/t.bmp", bmp(16, 16));
  xtal::Handle code = shelltest::runSource(
      "same: getSceneManager() === getSceneManager() && getCamera() === getCamera();\n"
      "cls: getSceneManager().class === lib::CSceneManager;\n"
      "cells: loadTexture(\"t.bmp\", 2, 1, 8, 8);\n");
  EXPECT_EQ(shelltest::takeErrorText(), "");
  EXPECT_TRUE(xtal::member(code, "same").truthy());
  EXPECT_TRUE(xtal::member(code, "cls").truthy());
  EXPECT_EQ(cellSizes(xtal::member(code, "cells")), (sizes{{8, 8}, {8, 8}}));
}

// Extension rows are registered when filled, and a row left null is not
// defined at all.
TEST_F(Registry, ExtensionRowsAreRegisteredOnlyWhenFilled) {
  xtal::Handle code = shelltest::runSource("manager: getActorManager();\nsame: lib::getActorManager();\n");
  EXPECT_EQ(shelltest::takeErrorText(), "");
  EXPECT_EQ(xtal::member(code, "manager").asInt(), 4711);
  EXPECT_EQ(xtal::member(code, "same").asInt(), 4711);
  for (const char* source : {"CActor;", "getNetworkManager();", "lib::CMap;"}) {
    shelltest::runSource(source);
    const std::string error = shelltest::takeErrorText();
    EXPECT_TRUE(error.find("XRE1021") != std::string::npos || error.find("XRE1015") != std::string::npos)
        << source << " -> " << error;
  }
}

TEST_F(Registry, WrongArgumentsRaiseTheRuntimesErrors) {
  scratch::folder folder;
  struct callCase {
    const char* source;
    const char* key;
  };
  const callCase cases[] = {
      {"loadTexture(\"a.png\", 1, 1, 8);", "XRE100"},        // too few
      {"loadTexture(\"a.png\", 1, 1, 8, 8, 9);", "XRE100"},  // too many
      {"loadTexture(1, 1, 1, 8, 8);", "XRE1001"},            // wrong class
      {"getSceneManager().removeSlot(\"x\");", "XRE1001"},
      {"getSceneManager().addSlotActorUpdate();", "XRE100"},
      {"loadTexture(\"a.png\", 100000, 100000, 1, 1);", "more than 16777216 cells"},
  };
  for (const callCase& c : cases) {
    shelltest::runSource(c.source);
    std::string error = shelltest::takeErrorText();
    EXPECT_NE(error.find(c.key), std::string::npos) << c.source << " -> " << error;
  }
}

TEST(RegistryExit, ExitEndsTheProcessWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        getScriptHost();
        registerScriptClasses();
        shelltest::runSource("exit();\nprintln(\"after\");\n");
        std::fprintf(stderr, "returned");
      },
      ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
