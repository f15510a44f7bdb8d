// Start-up: the settings file, the system script's members, the screen set-up
// handed to the kit, the working folder, the archives and the locale.
#include "engine/process_setup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <locale>

#include "engine/screen_setup.h"
#include "engine/settings.h"
#include "script_source.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace {

TEST(ReadSettings, AcceptedFormsDefaultsAndBrokenFiles) {
  struct settingsCase {
    const char* what;
    const char* content;  // null: no file
    bool fullscreen, cinema;
  };
  const settingsCase cases[] = {
      {"no file", nullptr, false, false},
      {"both true", "<CSettings><fullscreen>true</fullscreen><cinema>true</cinema></CSettings>", true, true},
      {"digits", "<CSettings><fullscreen>1</fullscreen><cinema>0</cinema></CSettings>", true, false},
      {"digit between spaces", "<CSettings><fullscreen> 1 </fullscreen></CSettings>", true, false},
      {"only fullscreen", "<CSettings><fullscreen>true</fullscreen></CSettings>", true, false},
      {"only cinema", "<CSettings><cinema>1</cinema></CSettings>", false, true},
      {"false", "<CSettings><fullscreen>false</fullscreen><cinema>false</cinema></CSettings>", false, false},
      {"not a boolean keeps its default only", "<CSettings><fullscreen>yes</fullscreen><cinema>1</cinema></CSettings>",
       false, true},
      {"TRUE is not accepted", "<CSettings><fullscreen>TRUE</fullscreen></CSettings>", false, false},
      {"malformed XML", "<CSettings><fullscreen>true</fullscreen>", false, false},
      {"not XML at all", "fullscreen=true", false, false},
      {"wrong root", "<Settings><fullscreen>true</fullscreen></Settings>", false, false},
      {"empty file", "", false, false},
  };
  for (const settingsCase& c : cases) {
    scratch::folder folder;
    if (c.content) folder.write("config.dat", c.content);
    engineSettings s = readSettings(folder.path("config.dat"));
    EXPECT_EQ(s.fullscreen, c.fullscreen) << c.what;
    EXPECT_EQ(s.cinema, c.cinema) << c.what;
  }
}

// What is not a settings file is refused before the XML reader sees it
// (that reader recurses once per level and reads whatever it is given): the
// defaults apply and one line on standard error names the file and the
// fault. Each broken file would ask for full screen if it were parsed.
TEST(ReadSettings, RefusesSpecialFilesHugeFilesAndDeepNesting) {
  const std::string asks = "<CSettings><fullscreen>true</fullscreen>";
  auto nested = [&](int levels) {
    std::string text = asks;
    for (int i = 0; i < levels; ++i) text += "<a>";
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text + "</CSettings>";
  };
  std::string huge = asks;
  while (huge.size() <= size_t(kMaxSettingsBytes)) huge += "<pad>x</pad>";
  huge += "</CSettings>";

  struct brokenCase {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* problem;  // null: accepted
  };
  const brokenCase cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
      {"/dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); },
       "not a regular file"},
      {"a folder", [](const std::string& p) { boost::filesystem::create_directory(p); }, "not a regular file"},
      {"more than the size limit", [&](const std::string& p) { scratch::writeFile(p, huge); },
       "more than the limit of 1048576"},
      {"30,000 levels deep", [&](const std::string& p) { scratch::writeFile(p, nested(30000)); },
       "nested more than 64 deep"},
      {"one level too deep", [&](const std::string& p) { scratch::writeFile(p, nested(kMaxSettingsDepth)); },
       "nested more than 64 deep"},
      {"as deep as allowed", [&](const std::string& p) { scratch::writeFile(p, nested(kMaxSettingsDepth - 1)); },
       nullptr},
  };
  for (const brokenCase& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::folder folder;
    const std::string path = folder.path("config.dat");
    c.make(path);
    testing::internal::CaptureStderr();
    const engineSettings s = readSettings(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.fullscreen, c.problem == nullptr);
    if (c.problem) {
      // One line: the file, what is wrong with it, and the consequence.
      EXPECT_EQ(err.rfind(path + ": ", 0), 0u) << err;
      EXPECT_NE(err.find(c.problem), std::string::npos) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
      EXPECT_NE(err.find("; the default settings apply\n"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

// The nesting scan: what nests and what does not.
TEST(ReadSettings, ElementDepthScan) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},
      {"<a><b/><c>text</c></a>", 2},
      {"<?xml version=\"1.0\"?><!DOCTYPE a [<!ELEMENT a ANY>]><a/>", 0},
      {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>", 1},
      {"<a x=\"1>2\" y='/>'><b></b></a>", 2},
      {"<a><b><c>", 3},  // malformed: still counted
      {"</a></a><b>", 1},
  };
  for (const auto& [xml, depth] : cases) EXPECT_EQ(xmlElementDepth(xml, 64), depth) << xml;
  EXPECT_EQ(xmlElementDepth("<a><a><a><a><a>", 2), 3);  // stops one past the limit
}

// True if some record of this operation begins with the given arguments, wherever it stands in the
// sequence. Values beyond the list are not compared, so the list must not be longer than the
// arguments a record holds.
bool hasRecord(kit::headless::Op op, std::initializer_list<int> args) {
  for (const auto& r : kit::headless::records()) {
    if (r.op != op) continue;
    bool same = true;
    int i = 0;
    // After the first mismatch the && stops reading and i stays put, which does no harm because
    // same can't become true again.
    for (int a : args) same = same && r.args[i++] == a;
    if (same) return true;
  }
  return false;
}

// Ignores the arguments, so false means that no such operation was recorded at all; the window
// rows need that for the clip.
bool hasOp(kit::headless::Op op) {
  for (const auto& r : kit::headless::records())
    if (r.op == op) return true;
  return false;
}

// initSystem against the headless kit: what the system script and the
// settings file make of the title, the mode and the screen-size table.
TEST(InitSystem, ScreenSetUpFromSystemScriptAndSettings) {
  struct screenCase {
    const char* what;
    const char* systemScript;  // null: none
    const char* settings;      // null: none
    std::string title;
    int width, height;
    bool windowed;
    bool presented;
    int rect[4];
  };
  const screenCase cases[] = {
      {"no system script", nullptr, nullptr, "Brisen Game Engine", 800, 600, true, false, {}},
      {"title and size", "TITLE: \"My Game\"; SCREEN_WIDTH: 640; SCREEN_HEIGHT: 480;", nullptr, "My Game", 640, 480,
       true, false, {}},
      {"only the width", "SCREEN_WIDTH: 640;", nullptr, "Brisen Game Engine", 800, 600, true, false, {}},
      {"only the height", "TITLE: \"H\"; SCREEN_HEIGHT: 480;", nullptr, "H", 800, 600, true, false, {}},
      {"numeric title", "TITLE: 42;", nullptr, "42", 800, 600, true, false, {}},
      {"cinema in window mode has no effect", "SCREEN_WIDTH: 320; SCREEN_HEIGHT: 200;",
       "<CSettings><cinema>true</cinema></CSettings>", "Brisen Game Engine", 320, 200, true, false, {}},
      // The headless kit keeps a presented rectangle once set, so the window
      // cases come first.
      {"full screen ignores the script's size", "SCREEN_WIDTH: 640; SCREEN_HEIGHT: 480;",
       "<CSettings><fullscreen>true</fullscreen></CSettings>", "Brisen Game Engine", 800, 600, false, true,
       {0, 0, 800, 450}},
      {"cinema", "TITLE: \"C\";", "<CSettings><fullscreen>1</fullscreen><cinema>1</cinema></CSettings>", "C", 800,
       600, false, true, {0, -75, 800, 525}},
  };
  for (const screenCase& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::folder folder;
    if (c.systemScript) folder.write("data/system/system.xtal", c.systemScript);
    if (c.settings) folder.write("config.dat", c.settings);
    kit::headless::install();
    kit::headless::reset();
    initSystem();
    ASSERT_TRUE(kit::initialised());
    kit::headless::Settings s = kit::headless::settings();
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.depth, 32);
    EXPECT_EQ(s.refreshRate, 60);
    EXPECT_EQ(s.windowed, c.windowed);
    EXPECT_EQ(s.presentedRectSet, c.presented);
    if (c.presented) {
      for (int i = 0; i < 4; ++i) EXPECT_EQ(s.presented[i], c.rect[i]) << i;
    }
    EXPECT_EQ(getScreenSizeTable().at(0), c.width);
    EXPECT_EQ(getScreenSizeTable().at(1), c.height);
    EXPECT_EQ(getScreenSizeTable().size(), 2u);
    // Only full screen clips the picture to its 800 x 450.
    EXPECT_EQ(hasOp(kit::headless::Op::ClipRect), !c.windowed);
    if (!c.windowed) {
      EXPECT_TRUE(hasRecord(kit::headless::Op::ClipRect, {0, 0, 800, 450}));
    }
    EXPECT_TRUE(hasRecord(kit::headless::Op::DrawTarget, {kit::kBackBuffer}));
    EXPECT_TRUE(hasRecord(kit::headless::Op::TransparentColor, {0, 128, 128}));
    // The fixed platform flags.
    EXPECT_EQ(s.iconId, 101);
    EXPECT_FALSE(s.logOutput);
    EXPECT_TRUE(s.waitVSync);
    EXPECT_TRUE(s.runWhileInactive);
    EXPECT_TRUE(s.allowSecondInstance);
    EXPECT_TRUE(s.keepFpuPrecision);
    shelltest::takeErrorText();
  }
  kit::shutdown();
}

// A run-time error in the system script's top level stays pending; the
// members defined before it still count.
TEST(InitSystem, SystemScriptErrorStaysPending) {
  scratch::folder folder;
  folder.write("data/system/system.xtal", "TITLE: \"Before\";\nundefined_function_xyz();\nSCREEN_WIDTH: 1;");
  kit::headless::install();
  kit::headless::reset();
  shelltest::takeErrorText();
  initSystem();
  EXPECT_EQ(kit::headless::settings().title, "Before");
  EXPECT_EQ(kit::headless::settings().width, 800);
  EXPECT_NE(shelltest::takeErrorText(), "");
  kit::shutdown();
}

// The archive key is the build's: a scene packed with it in data.dat is
// found and run once the archives are set up.
TEST(SetUpArchives, ArchivesOfTheBuildsKeyAreRead) {
  scratch::folder folder;
  folder.write("pack/scene/a.xtal", "where: \"archive\";\n");
  const std::string key = archiveKey();
  const std::string zip = "cd '" + folder.path("pack") + "' && zip -q " + (key.empty() ? "" : "-P '" + key + "' ") +
                          "-r '" + folder.path("data.dat") + "' scene";
  ASSERT_EQ(std::system(zip.c_str()), 0) << zip;
  headless_kit::start();
  kit::setArchiveKey("not the key");
  setUpArchives();
  EXPECT_EQ(kit::headless::settings().archiveExtension, "dat");
  CScriptHost& host = getScriptHost();
  host.runFile("data/scene/a.xtal");
  EXPECT_EQ(xtal::toText(xtal::member(host.lastCode(), "where")), "archive");
  shelltest::takeErrorText();
  kit::shutdown();
}

TEST(SetWorkingDirectory, EntersTheExecutablesFolder) {
  scratch::folder folder;
  auto elsewhere = folder.root() / "elsewhere";
  boost::filesystem::create_directories(elsewhere);
  setExecutableFolderForTesting(elsewhere.string());
  setWorkingDirectory();
  EXPECT_EQ(boost::filesystem::current_path(), elsewhere);

  // The real folder: this test's own executable's.
  setExecutableFolderForTesting("");
  setWorkingDirectory();
  EXPECT_EQ(boost::filesystem::current_path(), boost::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST(SetWorkingDirectory, MissingFolderKeepsTheCurrentOne) {
  scratch::folder folder;
  setExecutableFolderForTesting((folder.root() / "gone").string());
  setWorkingDirectory();
  EXPECT_EQ(boost::filesystem::current_path(), folder.root());
  setExecutableFolderForTesting("");
}

// No game data beside the executable: one line on standard error, naming
// the folder; a data folder or a data.dat archive is data enough.
TEST(ReportMissingData, OneLineWhenThereIsNeitherFolderNorArchive) {
  scratch::folder folder;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(reportMissingData());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            folder.path("data") +
                ": no such folder (and no data.dat archive) beside the executable; the game has no "
                "data\n");
  folder.write("data.dat", "");
  EXPECT_FALSE(reportMissingData());
  folder.remove("data.dat");
  folder.write("data/system/system.xtal", "");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reportMissingData());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(JapaneseLocale, FirstAvailableNameOrTheCurrentLocale) {
  // A default-constructed std::locale is a copy of the current global one; it serves for the
  // comparison and for restoring at the end.
  std::locale before;
  std::string installed = installJapaneseCtype();
  if (installed.empty()) {
    EXPECT_EQ(std::locale().name(), before.name());
  } else {
    // Only the character classification changed.
    EXPECT_NE(std::locale().name(), before.name());
    // A search rather than an equality test, because a locale with mixed categories has a combined
    // name that contains the installed one as a part.
    EXPECT_NE(std::locale().name().find(installed), std::string::npos);
  }
  // The global locale is shared by the whole process, so later tests would otherwise run with the
  // changed one.
  std::locale::global(before);
}

}  // namespace
