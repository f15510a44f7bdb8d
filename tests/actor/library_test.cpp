// The actor library and its loading road, on the headless kit in a scratch
// game folder: types from folders under "data/actor/", their command tables,
// scripts and textures, the sound-effect table, and the script class.
#include "actor/library.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/script_api.h"
#include "tests/engine/script_source.h"
#include "tests/support/headless_kit.h"
#include "tests/support/scratch_folder.h"

namespace {

using gameFolder = scratch::folder;

// A file that can't be opened fails the test without stopping it, and the caller goes on with an
// empty string. Binary mode keeps line ends and non-ASCII bytes as stored.
std::string fixture(const std::string& relative) {
  std::ifstream in(std::string(BRISEN_FIXTURES) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A preset of no motions with the given texture list.
std::string presetWithTextures(const std::vector<std::string>& textures) {
  // Names go in without XML escaping, so callers pass plain ones with no "&" or "<".
  std::string items;
  for (const std::string& t : textures) items += "<item>" + t + "</item>";
  // The count has to equal the number of items, because the preset reader refuses a list that
  // holds more or fewer. Class version 2 is what allows the xtal_passive element at the end.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<!DOCTYPE boost_serialization>\n"
         "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
         "<Preset class_id=\"0\" tracking_level=\"0\" version=\"2\">"
         "<motion_map class_id=\"1\" tracking_level=\"0\" version=\"0\"><count>0</count>"
         "<item_version>0</item_version></motion_map><tex_scale>2</tex_scale>"
         "<texture_list class_id=\"2\" tracking_level=\"0\" version=\"0\"><count>" +
         std::to_string(textures.size()) + "</count><item_version>0</item_version>" + items +
         "</texture_list><xtal_passive>0</xtal_passive></Preset>\n</boost_serialization>\n";
}

// A 1 x 1 picture: a 24-bit BMP.
std::string bmp() {
  // The file is 58 bytes: 14 of file header, 40 of info header and one pixel row of 4. The pixels
  // therefore start at offset 54.
  std::string b = "BM";
  // Writes the lowest byte first, as the format wants, whatever the byte order of the machine: 58
  // becomes 3A 00 00 00.
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i) & 255); };
  auto u16 = [&](uint16_t v) { b += char(v & 255); b += char(v >> 8); };
  u32(58); u32(0); u32(54);
  u32(40); u32(1); u32(1); u16(1); u16(24); u32(0); u32(4); u32(2835); u32(2835); u32(0); u32(0);
  // One pixel takes three bytes and a row is padded to a multiple of four. The explicit length
  // keeps the closing zero byte, at which a plain literal would end.
  b += std::string("\x10\x20\x30\x00", 4);
  return b;
}

// A short mono 16-bit WAV.
std::string wav() {
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for
  // the data header and 8 of samples give 36 + 8. The byte rate is 44100 samples of 2 bytes,
  // 88200.
  std::string w = "RIFF";
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += char(v >> (8 * i) & 255); };
  auto u16 = [&](uint16_t v) { w += char(v & 255); w += char(v >> 8); };
  u32(36 + 8); w += "WAVEfmt "; u32(16); u16(1); u16(1); u32(44100); u32(88200); u16(2); u16(16);
  w += "data"; u32(8); w += std::string(8, '\x01');
  return w;
}

// Reads a top-level variable of a loaded script. The tests give each script its own variable or
// value to learn which one ran.
int32_t member(const xtal::Handle& code, const char* name) {
  return xtal::toInteger(xtal::member(code, name));
}

// The actor library is one shared object that outlives a test, so it is emptied both before and
// after each one. Otherwise the types and sounds of one test would turn up in the next.
class ActorLibrary : public ::testing::Test {
 protected:
  // Runs once for the suite: the script host and the registered classes stay for all its tests,
  // while the kit is started and shut down around each test.
  static void SetUpTestSuite() {
    getScriptHost();
    plugInActors(extension());
    registerScriptClasses();
  }
  void SetUp() override {
    headless_kit::start();
    getActorLibrary().types.clear();
    getActorLibrary().se_map.clear();
  }
  void TearDown() override {
    // The tables hold image and sound handles of the kit, so they are emptied while the kit is
    // still running.
    getActorLibrary().types.clear();
    getActorLibrary().se_map.clear();
    kit::shutdown();
  }

  // Runs the road with standard output and standard error captured.
  void loadRoad() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    loadActorTypes();
    // Scripts print through the buffered standard output, so the buffer is flushed before the
    // captured text is taken.
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
  }

  // Filled by loadRoad(), each time with the text of that run alone.
  std::string out, err;
};

// The folders in the order the file system lists them.
std::vector<std::string> listed(const gameFolder& folder) {
  // The order of a directory iterator is unspecified, so a test that depends on it has to ask for
  // it instead of assuming names in alphabetical order.
  std::vector<std::string> names;
  for (boost::filesystem::directory_iterator it(folder.path("data/actor")), end; it != end; ++it)
    names.push_back(it->path().filename().string());
  return names;
}

TEST_F(ActorLibrary, TheRoadReadsEachFolderWholeBeforeTheNext) {
  gameFolder folder;
  for (const char* name : {"one", "two"}) folder.write(std::string("data/actor/") + name + "/code/preset.act",
                                                       fixture("preset/library_v9.act"));
  // Only "two" gets a command table, so the check that "one" stays empty shows that nothing
  // carries over from one folder to the next.
  folder.write("data/actor/two/code/command.dat", fixture("command/v1_table.dat"));
  // Not a type: a command table and a script without a preset, and a file.
  folder.write("data/actor/loose/code/command.dat", fixture("command/v1_table.dat"));
  // This line must be missing from the output: without a preset the folder is no type and its
  // script doesn't run.
  folder.write("data/actor/loose/code/script.xtal", "println(\"loose ran\");\n");
  folder.write("data/actor/notes.txt", "not a type\n");
  // Taken when all the folders exist. The scripts written below go into folders already there, so
  // they add no entry to "data/actor" itself.
  const std::vector<std::string> order = listed(folder);
  std::vector<std::string> types;
  for (const std::string& name : order)
    if (name == "one" || name == "two") types.push_back(name);
  // The first type's script asks for the second type's script: that type is
  // not there yet, so it runs only once, when its own folder is read.
  folder.write("data/actor/" + types[0] + "/code/script.xtal",
               "println(\"" + types[0] + "\");\ngetActorLibrary().loadXtal(\"" + types[1] + "\");\nfirst: 1;\n");
  folder.write("data/actor/" + types[1] + "/code/script.xtal", "println(\"" + types[1] + "\");\nsecond: 2;\n");

  loadRoad();
  // If all presets were installed before the first script ran, the loadXtal() call in that script
  // would find the second type, and its name would be printed twice.
  EXPECT_EQ(out, types[0] + "\n" + types[1] + "\n");
  EXPECT_EQ(err, "");
  const CActorLibrary& library = getActorLibrary();
  EXPECT_EQ(library.types.size(), 2u);
  EXPECT_EQ(library.find("loose"), nullptr);
  EXPECT_EQ(library.find("notes.txt"), nullptr);
  const actorPreset* two = library.find("two");
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->command_table.command_map.size(), 2u);
  EXPECT_TRUE(library.find("one")->command_table.command_map.empty());
  // Each type keeps the code object of its own script, even though the first script tried to load
  // the second one.
  EXPECT_EQ(member(library.find(types[0])->xtal_code, "first"), 1);
  EXPECT_EQ(member(library.find(types[1])->xtal_code, "second"), 2);
  EXPECT_EQ(two->motion_map.size(), 2u);
  EXPECT_TRUE(two->xtal_passive);
}

TEST_F(ActorLibrary, ScriptOnDiskWinsOverByteCodeWhichMayComeFromAnArchive) {
  gameFolder folder;
  // One type for each source of code: both files on disk, byte code alone, an archive, and no
  // code. The value of "which" then tells the file that was used.
  for (const char* name : {"both", "bytes", "packed", "none"})
    folder.write(std::string("data/actor/") + name + "/code/preset.act", fixture("preset/library_v9.act"));
  folder.write("data/actor/both/code/script.xtal", "which: 1;\n");
  folder.write("data/actor/both/code/code.byte", "which: 2;\n");
  folder.write("data/actor/bytes/code/code.byte", "which: 2;\n");
  // Inside an archive, "script.xtal" is never looked at.
  folder.write("pack/code/script.xtal", "which: 1;\n");
  folder.write("pack/code/code.byte", "which: 3;\n");
  // The zip program has to be on the path, and a non-zero exit ends the test. Changing into "pack"
  // first makes the entries begin with "code/", the same relative path that the files have in a
  // type's folder.
  ASSERT_EQ(std::system(("cd '" + folder.path("pack") + "' && zip -q -r '" +
                         folder.path("data/actor/packed/code.dat") + "' code").c_str()),
            0);

  loadRoad();
  const CActorLibrary& library = getActorLibrary();
  EXPECT_EQ(member(library.find("both")->xtal_code, "which"), 1);
  EXPECT_EQ(member(library.find("bytes")->xtal_code, "which"), 2);
  // The archive holds both files, so 3 instead of 1 shows that its script was passed over.
  EXPECT_EQ(member(library.find("packed")->xtal_code, "which"), 3);
  // Having no code is no failure: the type is installed with a null code object.
  EXPECT_TRUE(library.find("none")->xtal_code->isNull());
}

TEST_F(ActorLibrary, MalformedFilesSkipTheirTypeWithOneLineAndTheOthersLoad) {
  gameFolder folder;
  folder.write("data/actor/good/code/preset.act", fixture("preset/library_v9.act"));
  // Cutting the text after 300 characters leaves a preset whose elements are never closed.
  folder.write("data/actor/badpreset/code/preset.act", fixture("preset/library_v9.act").substr(0, 300));
  folder.write("data/actor/badpreset/code/script.xtal", "println(\"badpreset ran\");\n");
  folder.write("data/actor/badcommand/code/preset.act", fixture("preset/library_v9.act"));
  folder.write("data/actor/badcommand/code/command.dat", fixture("command/bad_number.dat"));
  // The preset of this type is good and only its command table is bad. The script shows by its
  // silence that the failure stops the type before any of its code runs.
  folder.write("data/actor/badcommand/code/script.xtal", "println(\"badcommand ran\");\n");
  loadRoad();

  EXPECT_EQ(out, "");
  const CActorLibrary& library = getActorLibrary();
  EXPECT_NE(library.find("good"), nullptr);
  EXPECT_EQ(library.find("badpreset"), nullptr);
  EXPECT_EQ(library.find("badcommand"), nullptr);
  // Split into lines to hold the loader to one message per bad file, a parse failure included.
  std::istringstream lines(err);
  std::vector<std::string> said;
  for (std::string line; std::getline(lines, line);) said.push_back(line);
  ASSERT_EQ(said.size(), 2u) << err;
  const std::string preset = folder.path("data/actor/badpreset/code/preset.act");
  const std::string command = folder.path("data/actor/badcommand/code/command.dat");
  // Which type fails first depends on the order of the folders, so either line may carry either
  // path.
  EXPECT_TRUE(said[0].starts_with(preset) || said[1].starts_with(preset)) << err;
  EXPECT_TRUE(said[0].starts_with(command) || said[1].starts_with(command)) << err;
}

TEST_F(ActorLibrary, NoActorFolderGivesNoTypesAndTheSoundsStillLoad) {
  gameFolder folder;
  // The only line of the table has no line break at its end and is still read.
  folder.write("data/se/define.txt", "jump.wav,jump");
  folder.write("data/se/jump.wav", wav());
  loadRoad();
  EXPECT_TRUE(getActorLibrary().types.empty());
  EXPECT_EQ(err, "");
  EXPECT_NE(getActorLibrary().seHandle("jump"), -1);
}

TEST_F(ActorLibrary, TexturesLoadPerListEntryAndAMissingOneGivesMinusOne) {
  gameFolder folder;
  // "a.bmp" is listed twice, yet the map has one slot for each name, so three entries give two
  // slots.
  folder.write("data/actor/t/code/preset.act", presetWithTextures({"a.bmp", "gone.png", "a.bmp"}));
  folder.write("data/actor/t/tex/a.bmp", bmp());
  loadRoad();
  actorPreset* type = getActorLibrary().find("t");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(type->tex_scale, 2);
  ASSERT_EQ(type->texture_map.size(), 2u);
  const int32_t a = type->texture_map.at("a.bmp");
  EXPECT_NE(a, -1);
  int width = 0, height = 0;
  // The size query answers 0 for a live handle and -1 for a released one, so it serves further
  // down to see whether the image is gone.
  EXPECT_EQ(kit::getImageSize(a, &width, &height), 0);
  EXPECT_EQ(width, 1);
  EXPECT_EQ(type->texture_map.at("gone.png"), -1);  // a slot, not an absent key
  // A listed texture that failed to load gives a pointer to its slot holding -1, while a name
  // outside the list gives null. Callers have to check for both.
  ASSERT_NE(type->texture("gone.png"), nullptr);
  EXPECT_EQ(type->texture("other.png"), nullptr);

  // Replacing or removing a type releases its textures.
  getActorLibrary().add("t", actorPreset{});
  // The new preset has no textures, so the old handle must be released by the replacement itself.
  EXPECT_EQ(kit::getImageSize(a, &width, &height), -1);
  EXPECT_TRUE(getActorLibrary().find("t")->texture_map.empty());
  getActorLibrary().remove("t");
  getActorLibrary().remove("t");  // unknown now: nothing
  EXPECT_EQ(getActorLibrary().find("t"), nullptr);
}

// A motion holds shared pointers, so a copied preset refers to the same command objects. The
// command table is held by value, and each copy can change on its own.
TEST_F(ActorLibrary, CopiesShareCommandsAndTheScriptButNotTheTable) {
  actorPreset preset;
  preset.motion_map["m"].push_back(std::make_shared<CScriptExit>());
  preset.command_table = CCommand();
  // The index operator alone creates the entry "c" with an empty value, which is all this test
  // needs.
  preset.command_table.command_map["c"];
  preset.xtal_code = shelltest::runSource("x: 5;\n");
  preset.texture_list = {"a.png"};
  CActorLibrary& library = getActorLibrary();
  library.add("t", preset);
  actorPreset* installed = library.find("t");
  ASSERT_NE(installed, nullptr);
  // Compares the pointers and not the contents: both presets own the same command object.
  EXPECT_EQ(installed->motion_map.at("m")[0], preset.motion_map.at("m")[0]);
  EXPECT_EQ(member(installed->xtal_code, "x"), 5);
  EXPECT_EQ(installed->texture_list, preset.texture_list);

  CCommand other;
  other.command_map["d"];
  // The new table replaces the old one as a whole: "d" is there afterwards and "c" is gone, where
  // a merge would have kept both. The type stays in place, so the pointer taken earlier still sees
  // the change.
  library.setCommand("t", other);
  library.setCommand("missing", other);
  EXPECT_EQ(installed->command_table.command_map.count("d"), 1u);
  EXPECT_EQ(installed->command_table.command_map.count("c"), 0u);
  // Emptying the source after the call shows that the library took a copy. The caller's preset
  // keeps its "c" for the same reason.
  other.command_map.clear();
  EXPECT_EQ(installed->command_table.command_map.size(), 1u);
  EXPECT_EQ(preset.command_table.command_map.count("c"), 1u);
}

TEST_F(ActorLibrary, LoadXtalFromAScriptReloadsAndAnUnknownNameRunsNothing) {
  gameFolder folder;
  folder.write("data/actor/t/code/preset.act", fixture("preset/library_v9.act"));
  folder.write("data/actor/t/code/script.xtal", "println(\"t loaded\");\nversion: 1;\n");
  loadRoad();
  EXPECT_EQ(out, "t loaded\n");
  // Overwrites the file after the first load, so the new text and version can only come from
  // reading the disk again.
  folder.write("data/actor/t/code/script.xtal", "println(\"t reloaded\");\nversion: 2;\n");
  // "u" has no preset and appears after the loading, so it is no type, and a script on disk is not
  // enough to run it.
  folder.write("data/actor/u/code/script.xtal", "println(\"u ran\");\n");
  // The capture starts after the first load, so it holds only what the two calls from the script
  // print.
  testing::internal::CaptureStdout();
  shelltest::runSource("lib: getActorLibrary();\nlib.loadXtal(\"t\");\nlib.loadXtal(\"u\");\n");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "t reloaded\n");
  EXPECT_EQ(shelltest::takeErrorText(), "");
  // The reload also replaces the code object kept in the type, besides running the script.
  EXPECT_EQ(member(getActorLibrary().find("t")->xtal_code, "version"), 2);
}

// The sound-effect table's lines, each key checked by what playing it plays.
TEST_F(ActorLibrary, SoundEffectTableLines) {
  gameFolder folder;
  folder.write("data/se/a.wav", wav());
  folder.write("data/se/b.wav", wav());
  folder.write("data/se/define.txt",
               "a.wav,plain\r\n"
               "a.wav, spaced\n"
               "a.wav,third,ignored\n"
               ",emptyfile\n"
               "missing.wav,missing\n"
               "a.wav,twice\n"
               "b.wav,twice\n"
               "\n"
               "no comma here\n" +
                   std::string(300, 'x') + ",long\n"
               "b.wav,\x8f\x89\x8a\xfa\n"
               "a.wav,last");
  testing::internal::CaptureStderr();
  // Called directly, without the actor types, so the captured errors come from the sound table
  // alone.
  getActorLibrary().loadSE();
  err = testing::internal::GetCapturedStderr();

  const CActorLibrary& library = getActorLibrary();
  EXPECT_NE(library.seHandle("plain"), -1);
  EXPECT_NE(library.seHandle(" spaced"), -1);  // the space belongs to the key
  EXPECT_EQ(library.se_map.count("spaced"), 0u);
  EXPECT_NE(library.seHandle("third"), -1);
  EXPECT_EQ(library.se_map.count("third,ignored"), 0u);
  // at() throws for an absent key, so this also proves that a sound that fails to load still has
  // an entry, with -1 in it.
  EXPECT_EQ(library.se_map.at("emptyfile"), -1);  // the folder itself fails to load
  EXPECT_EQ(library.se_map.at("missing"), -1);
  EXPECT_NE(library.seHandle("\x8f\x89\x8a\xfa"), -1);
  EXPECT_NE(library.seHandle("last"), -1);       // the last line needs no line break
  EXPECT_EQ(library.se_map.count("long"), 0u);
  // Eight keys from twelve lines: the empty line, the one without a comma and the long one give
  // none, and the two lines for "twice" share one.
  EXPECT_EQ(library.se_map.size(), 8u);
  EXPECT_NE(err.find(":9: "), std::string::npos) << err;   // no comma
  EXPECT_NE(err.find(":10: "), std::string::npos) << err;  // too long
  EXPECT_EQ(err.find(":8: "), std::string::npos) << err;   // an empty line is passed over

  // A later line wins; playing plays the handle once, from the start.
  const int32_t twice = library.seHandle("twice");
  EXPECT_NE(twice, library.seHandle("plain"));
  // Drops what the loading recorded, so that exactly the two playSE() calls are left.
  kit::headless::clearRecords();
  library.playSE("twice");
  library.playSE("unknown");
  const auto& records = kit::headless::records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].op, kit::headless::Op::PlaySound);
  EXPECT_EQ(records[0].args[0], twice);
  EXPECT_EQ(records[0].args[1], kit::kPlayOnce);
  // An unknown name is still passed on to the kit, as the handle -1, and not filtered out before.
  EXPECT_EQ(records[1].args[0], -1);  // plays nothing
  EXPECT_FALSE(kit::soundPlaying(-1));
}

// Neither the table nor its folder exists here, and loading simply leaves the map empty.
TEST_F(ActorLibrary, NoSoundTableGivesNoSounds) {
  gameFolder folder;
  getActorLibrary().loadSE();
  EXPECT_TRUE(getActorLibrary().se_map.empty());
}

}  // namespace
