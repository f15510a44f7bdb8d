// The script host: disk files with the compile-error box loop, archived files
// through the kit, the redefinition flag, lastCode, and the pending-error
// report.
#include "engine/script_host.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>

#include "script_source.h"
#include "tests/support/address_space.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace {

class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_kit::start();
    kit::setArchiveKey("shell-test-key");
    shelltest::takeErrorText();
  }
  void TearDown() override {
    kit::headless::setMessageBoxHook(nullptr);
    kit::headless::setMessageBoxAvailable(true);
    shelltest::takeErrorText();
    kit::shutdown();
  }
  CScriptHost& host = getScriptHost();
};

std::string sjisToUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "SHIFT_JIS");
  std::string out(sjis.size() * 4, '\0');
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size(), outLeft = out.size();
  char* o = out.data();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

int intMember(const xtal::Handle& code, const char* name) {
  xtal::Value v = xtal::member(code, name);
  return v.isInt() ? v.asInt() : -999;
}

void zipInto(const scratch::folder& folder, const std::string& archive, const std::string& insideFolder,
             const std::string& files) {
  std::string command = "cd '" + folder.path(insideFolder) + "' && zip -q -P shell-test-key -r '" +
                        folder.path(archive) + "' " + files;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The box holds the load until the file compiles: each closing compiles it
// again; the fixed file then runs once.
TEST_F(ScriptHost, CompileErrorBoxRepeatsUntilTheFileIsFixed) {
  scratch::folder folder;
  folder.write("data/broken.xtal", "value: 1 +;\n");
  int boxes = 0;
  std::string caption, text;
  kit::headless::setMessageBoxHook([&](const std::string& c, const std::string& t) {
    ++boxes;
    caption = c;
    text = t;
    // Fixed on the second box: the first closing finds it still broken.
    if (boxes == 2) folder.write("data/broken.xtal", "value: 7;\nruns: 0;\nruns = runs + 1;\n");
  });
  testing::internal::CaptureStderr();
  host.runFile("data/broken.xtal");
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(boxes, 2);
  EXPECT_EQ(sjisToUtf8(caption), "コンパイルエラー。閉じる前に修正してください。");
  EXPECT_NE(text.find("broken.xtal"), std::string::npos) << text;
  EXPECT_NE(err.find(text), std::string::npos) << "the error text also goes to standard error";
  xtal::Handle code = host.lastCode();
  EXPECT_EQ(intMember(code, "value"), 7);
  EXPECT_EQ(intMember(code, "runs"), 1);
  EXPECT_EQ(shelltest::takeErrorText(), "");
}

// Without a box to hold the load (no display, no fonts) the file is not
// loaded: the error goes to stderr once, instead of a busy loop.
TEST_F(ScriptHost, CompileErrorWithoutABoxGivesUpOnTheFile) {
  scratch::folder folder;
  folder.write("data/broken.xtal", "value: 1 +;\n");
  int boxes = 0;
  kit::headless::setMessageBoxHook([&](const std::string&, const std::string&) { ++boxes; });
  kit::headless::setMessageBoxAvailable(false);
  testing::internal::CaptureStderr();
  host.runFile("data/broken.xtal");
  std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(host.lastCode()->isNull());
  EXPECT_NE(err.find("broken.xtal"), std::string::npos) << err;
  EXPECT_NE(err.find("not loaded"), std::string::npos) << err;
}

// An error still pending from an earlier file is not taken for this file's
// compile error, and stays pending for the next report.
TEST_F(ScriptHost, EarlierPendingErrorIsNotACompileError) {
  scratch::folder folder;
  folder.write("data/first.xtal", "throw \"first file failed\";\n");
  folder.write("data/good.xtal", "fine: 1;\n");
  folder.write("data/bad.xtal", "x: 1 +;\n");
  std::vector<std::string> boxes;
  kit::headless::setMessageBoxHook([&](const std::string&, const std::string& text) {
    boxes.push_back(text);
    folder.write("data/bad.xtal", "x: 1;\n");
  });

  host.runFile("data/first.xtal");
  host.runFile("data/good.xtal");
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(intMember(host.lastCode(), "fine"), 1);

  testing::internal::CaptureStderr();
  host.runFile("data/bad.xtal");
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].find("first file failed"), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("bad.xtal"), std::string::npos) << boxes[0];
  EXPECT_EQ(intMember(host.lastCode(), "x"), 1);
  EXPECT_NE(shelltest::takeErrorText().find("first file failed"), std::string::npos);
}

TEST_F(ScriptHost, ArchivedFilesCompileWithoutBoxAndDiskWins) {
  scratch::folder folder;
  folder.write("pack/data/a.xtal", "where: \"archive\";\n");
  folder.write("pack/data/bad.xtal", "x: 1 +;\n");
  zipInto(folder, "data.dat", "pack/data", "a.xtal bad.xtal");
  boost::filesystem::create_directories(folder.root() / "data");
  int boxes = 0;
  kit::headless::setMessageBoxHook([&](const std::string&, const std::string&) { ++boxes; });

  host.runFile("data/a.xtal");
  EXPECT_EQ(xtal::toText(xtal::member(host.lastCode(), "where")), "archive");

  folder.write("data/a.xtal", "where: \"disk\";\n");
  host.runFile("data/a.xtal");
  EXPECT_EQ(xtal::toText(xtal::member(host.lastCode(), "where")), "disk");

  // An archived file that does not compile: nothing shown, nothing runs,
  // the error stays pending.
  host.runFile("data/bad.xtal");
  EXPECT_EQ(boxes, 0);
  EXPECT_TRUE(host.lastCode()->isNull());
  EXPECT_NE(shelltest::takeErrorText(), "");
}

// A stray byte at a statement boundary ends the file there without an
// error; the rest is ignored, but standard error names the file and line,
// on the disk road and the archive road alike.
TEST_F(ScriptHost, AFileCutShortByAStrayByteIsWarnedAbout) {
  scratch::folder folder;
  const std::string source = std::string("first: 1;\n") + char(0x7F) + "\nsecond: 2;\n";
  folder.write("pack/data/packed.xtal", source);
  zipInto(folder, "data.dat", "pack/data", "packed.xtal");
  folder.write("data/cut.xtal", source);
  folder.write("data/whole.xtal", "first: 1;\n");
  for (const char* path : {"data/cut.xtal", "data/packed.xtal", "data/whole.xtal"}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    host.runFile(path);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(intMember(host.lastCode(), "first"), 1);
    if (std::string(path) == "data/whole.xtal") {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(std::string("warning: ") + path + ":2:"), std::string::npos) << err;
      EXPECT_EQ(intMember(host.lastCode(), "second"), -999);
    }
  }
}

TEST_F(ScriptHost, FileFoundNowhereKeepsLastCode) {
  scratch::folder folder;
  folder.write("data/a.xtal", "mark: 5;\n");
  EXPECT_TRUE(host.runFile("data/a.xtal"));
  EXPECT_FALSE(host.loadArchived("data/missing.xtal"));
  EXPECT_EQ(intMember(host.lastCode(), "mark"), 5);
  EXPECT_FALSE(host.runFile("data/missing.xtal"));
  EXPECT_EQ(intMember(host.lastCode(), "mark"), 5);
  EXPECT_EQ(shelltest::takeErrorText(), "");
}

// A size no script can have is refused before any allocation, on both
// roads: a line on standard error, the error of an unreadable file, and no
// code.
TEST_F(ScriptHost, ImplausiblyLargeFileIsRefused) {
  scratch::folder folder;
  folder.write("data/huge.xtal", "");
  boost::filesystem::resize_file(folder.root() / "data/huge.xtal", uint64_t(300) << 20);  // sparse
  testing::internal::CaptureStderr();
  EXPECT_TRUE(host.loadArchived("data/huge.xtal"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host.lastCode()->isNull());
  EXPECT_NE(shelltest::takeErrorText().find("XRE1032"), std::string::npos);
  EXPECT_NE(err.find("data/huge.xtal: 314572800 bytes, more than the limit of 268435456"), std::string::npos) << err;

  // From disk the compile fails as for an unreadable file (here without a
  // box to hold the load).
  kit::headless::setMessageBoxAvailable(false);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(host.runFile("data/huge.xtal"));
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(host.lastCode()->isNull());
  EXPECT_NE(err.find("data/huge.xtal: 314572800 bytes, more than the limit of 268435456"), std::string::npos) << err;
}

#if !defined(__SANITIZE_ADDRESS__)
// A script within the size limit that there is no memory for: a clear line
// and no code, never an uncaught std::bad_alloc. The address space is
// limited in a child process (the sanitizers reserve too much of it for such
// a limit, so this runs in the normal build only).
TEST_F(ScriptHost, NoMemoryToReadAScriptIsAMessageNotAnAbort) {
  scratch::folder folder;
  folder.write("data/big.xtal", "");
  boost::filesystem::resize_file(folder.root() / "data/big.xtal", uint64_t(200) << 20);  // sparse
  kit::headless::setMessageBoxAvailable(false);
  EXPECT_EXIT(
      {
        address_space::limitTo(64 << 20);
        host.loadArchived("data/big.xtal");
        const bool archiveRoad = host.lastCode()->isNull();
        host.runFile("data/big.xtal");
        std::fprintf(stderr, "survived %d %d\n", archiveRoad, host.lastCode()->isNull());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "data/big.xtal: no memory to read its 209715200 bytes; not loaded(.|\n)*"
      "data/big.xtal: no memory to read it; not loaded(.|\n)*survived 1 1");
}
#endif

// A disk file may redefine what an earlier run defined; the same file from
// an archive raises XRE1011.
TEST_F(ScriptHost, RedefinitionAllowedForDiskFilesOnly) {
  scratch::folder folder;
  folder.write("data/def.xtal", "lib::shell_test_member: 1;\ndone: true;\n");
  host.runFile("data/def.xtal");
  host.runFile("data/def.xtal");
  EXPECT_EQ(shelltest::takeErrorText(), "");

  folder.write("pack/arc/def2.xtal", "lib::shell_test_member2: 1;\n");
  zipInto(folder, "arc.dat", "pack/arc", "def2.xtal");
  host.runFile("arc/def2.xtal");
  EXPECT_EQ(shelltest::takeErrorText(), "");
  host.runFile("arc/def2.xtal");
  EXPECT_NE(shelltest::takeErrorText().find("XRE1011"), std::string::npos);
}

TEST_F(ScriptHost, ByteCodeAcceptedFromDiskAndArchive) {
  scratch::folder folder;
  xtal::Handle source = xtal::compile("answer: 42;\n", "answer.xtal");
  ASSERT_TRUE(xtal::isCode(source));
  std::string bytes;
  ASSERT_TRUE(xtal::writeByteCode(source, bytes));
  ASSERT_EQ(bytes.substr(0, 4), "xtal");
  folder.write("data/answer.byte", bytes);
  host.runFile("data/answer.byte");
  EXPECT_EQ(intMember(host.lastCode(), "answer"), 42);

  folder.write("pack/lib/code.byte", bytes);
  zipInto(folder, "lib.dat", "pack/lib", "code.byte");
  host.releaseLastCode();
  host.loadArchived("lib/code.byte");
  EXPECT_EQ(intMember(host.lastCode(), "answer"), 42);
}

TEST_F(ScriptHost, TopLevelErrorStaysPendingUntilTheReport) {
  scratch::folder folder;
  folder.write("data/err.xtal", "before: 1;\nthrow \"top level failure\";\n");
  host.runFile("data/err.xtal");
  EXPECT_EQ(intMember(host.lastCode(), "before"), 1);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reportPendingError());
  EXPECT_FALSE(reportPendingError());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("top level failure"), std::string::npos) << out;
  EXPECT_EQ(out.back(), '\n');
  EXPECT_EQ(out.find("top level failure", out.find("top level failure") + 1), std::string::npos) << "printed once";
}

TEST_F(ScriptHost, SystemMembersReadAsTextAndIntegers) {
  scratch::folder folder;
  folder.write("data/sys.xtal", "TITLE: 3.5;\nSCREEN_WIDTH: \"640\";\nSCREEN_HEIGHT: 480.7;\n");
  host.runFile("data/sys.xtal");
  systemScriptMembers m = host.readSystemMembers();
  ASSERT_TRUE(m.title && m.width && m.height);
  EXPECT_EQ(*m.title, "3.5");
  EXPECT_EQ(*m.width, 640);
  EXPECT_EQ(*m.height, 480);

  host.releaseLastCode();
  m = host.readSystemMembers();
  EXPECT_FALSE(m.title || m.width || m.height);
}

}  // namespace
