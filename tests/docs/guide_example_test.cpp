// The guide's example game (docs/guide/example.md) as a reader would make it:
// every code block whose info string names a file ("```xtal
// file=data/scene/start.xtal") is written to a game folder, files holding
// anything but ASCII converted to Shift-JIS as the guide tells the reader to
// save them. The whole engine then runs the game on the headless kit, with
// every subsystem plugged in, while the test presses keys frame by frame as a
// player would: start, jump, enter the special move until the enemy is
// squashed, walk up the ramp. What the game prints must follow the page's
// story, and nothing may go wrong on the way (no script error, no skipped
// type, no map error).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/main_loop.h"
#include "engine/process_setup.h"
#include "map/plug_in.h"
#include "net/plug_in.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "platform/kit/keys.h"
#include "tests/support/scratch_folder.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string toShiftJis(const std::string& utf8) {
  iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
  if (cd == iconv_t(-1)) return utf8;
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size(), outLeft = out.size();
  char* to = out.data();
  const size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  if (done == size_t(-1)) return utf8;
  out.resize(out.size() - outLeft);
  return out;
}

// (path, contents) of every block that names a file, in page order.
std::vector<std::pair<std::string, std::string>> namedBlocks(const std::string& page) {
  std::vector<std::pair<std::string, std::string>> files;
  std::istringstream in(page);
  std::string line, path, body;
  bool inBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("```", 0) == 0) {
      if (inBlock) {
        if (!path.empty()) files.emplace_back(path, body);
        inBlock = false;
        continue;
      }
      inBlock = true;
      body.clear();
      const size_t at = line.find(" file=");
      path = at == std::string::npos ? "" : line.substr(at + 6);
      continue;
    }
    if (inBlock) body += line + "\n";
  }
  return files;
}

// ---- the player --------------------------------------------------------------

int frame = 0;

bool held(int from, int to) { return frame >= from && frame <= to; }

// Called by the input update at the start of every frame, before the pads are
// read: sets the keys this frame holds. Answers no link, so the frame reads
// local input.
IKeyLink* playFrame() {
  ++frame;
  bool z = held(10, 12) || held(40, 42);                 // start the game; jump
  bool down = false, right = held(650, 899), x = false;  // at the end: up the ramp
  // The special move, tried every 30 frames while the blob comes closer.
  for (int t = 100; t < 620; t += 30) {
    down = down || held(t, t + 5);
    right = right || held(t + 3, t + 9);
    x = x || held(t + 8, t + 9);
  }
  kit::headless::setKey(kit::kKeyZ, z);
  kit::headless::setKey(kit::kKeyX, x);
  kit::headless::setKey(kit::kKeyDown, down);
  kit::headless::setKey(kit::kKeyRight, right);
  if (frame == 950) kit::headless::setWindowClosed(true);
  return nullptr;
}

std::string& childFolder() {
  static std::string* path = new std::string;  // outlives every exit handler
  return *path;
}

// Runs the game in `folder` until the window closes; script output goes to
// standard error, where the death test reads it.
void play(const scratch::folder& folder) {
  ::dup2(2, 1);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  ::alarm(60);  // a game that never ends fails the case instead of hanging it
  childFolder() = folder.root().string();
  std::atexit([] { boost::filesystem::remove_all(childFolder()); });
  setExecutableFolderForTesting(folder.root().string());
  kit::headless::install();
  kit::headless::setRecording(false);
  engineExtension& ext = extension();
  plugInActors(ext);
  plugInMaps(ext);
  plugInNetwork(ext);
  ext.keyLink = &playFrame;
  runEngine();
}

TEST(GuideExample, ThePageBuildsAGameThatPlaysAsItsStorySays) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string page = readText(std::string(BRISEN_SOURCE_DIR) + "/docs/guide/example.md");
  const auto files = namedBlocks(page);
  ASSERT_GE(files.size(), 10u) << "docs/guide/example.md names fewer files than the game has";

  scratch::folder folder;
  for (const auto& [path, body] : files) folder.write(path, isAscii(body) ? body : toShiftJis(body));

  const char* story =
      "Guide example: arrows walk, Z jumps; down, down-right, right and X make a wave.\n"
      "title: press Z to start\n"
      "stage: 2 actors\n"
      "blob: born at 600\n"
      "hero: jump\n"
      "hero: lands\n"
      "(hero: special move\n)+"
      "blob: squashed\n"
      "(hero: special move\n)*"
      "hero: on the bridge\n";
  using ::testing::AllOf;
  using ::testing::ContainsRegex;
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_EXIT(
      play(folder), ::testing::ExitedWithCode(0),
      AllOf(ContainsRegex(story), Not(HasSubstr("Error")), Not(HasSubstr("skipped")), Not(HasSubstr("map \""))));
}

}  // namespace
