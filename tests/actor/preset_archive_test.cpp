// The preset reader against files written by the serialization library's own
// writer (tools/preset_writer, from mirror classes: the fixtures named
// "written_*") and against hand-written fixtures, all in
// tests/fixtures/preset/.
#include "actor/preset_archive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Motion names are kept as the Shift-JIS bytes found in the files. Writing them as escapes makes
// the keys independent of this source file's own encoding.
const std::string kSpawn = "\x8f\x89\x8a\xfa\x89\xbb";  // 初期化
const std::string kWalk = "\x95\xe0\x82\xad";           // 歩く

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string fixture(const std::string& name) {
  return readFile(std::filesystem::path(BRISEN_FIXTURES) / "preset" / name);
}
// Both names call fixture(); they only show at the call whether the file came from the writer tool
// or was written by hand.
std::string written(const std::string& name) { return fixture(name); }
std::string handWritten(const std::string& name) { return fixture(name); }

// For files that are expected to load. A failure is reported with the reader's reason but doesn't
// end the test, so the caller may go on with a default preset.
actorPreset read(const std::string& bytes, const std::string& what) {
  actorPreset preset;
  const presetReadResult result = readPresetArchive(bytes, preset);
  EXPECT_TRUE(result.ok) << what << ": " << result.error;
  return preset;
}

template <class C>
const C& command(const actorPreset& preset, const std::string& motion, std::size_t at) {
  // at() throws for an unknown motion, and further down for an index past the end, which ends the
  // test there. The reference handed back points into an object owned by the preset, so the preset
  // must outlive it.
  const motionScript& commands = preset.motion_map.at(motion);
  EXPECT_LT(at, commands.size());
  const C* c = dynamic_cast<const C*>(commands.at(at).get());
  EXPECT_NE(c, nullptr) << motion << " #" << at;
  // Handed back when the command is of another class. Being static, it is still valid after the
  // return, and the test has already been marked as failed by then.
  static const C none{};
  return c ? *c : none;
}

// The writer, run now, still makes exactly the written fixtures.
TEST(PresetFile, WrittenFixturesAreWhatTheLibrarysWriterMakes) {
  // The process number keeps test runs at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("brisen-presets-" + std::to_string(::getpid()));
  ASSERT_EQ(std::system((std::string(BRISEN_PRESET_WRITER) + " fixtures " + dir.string()).c_str()), 0);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    ++files;
    EXPECT_EQ(readFile(entry.path()), fixture(entry.path().filename().string())) << entry.path();
  }
  std::filesystem::remove_all(dir);
  // The loop only looks at files that the writer made, so a fixture it no longer makes would go
  // unnoticed without this count.
  EXPECT_EQ(files, 6);
}

TEST(PresetFile, EveryClassAtItsCurrentVersionAsTheLibraryWritesIt) {
  actorPreset preset;
  const presetReadResult result = readPresetArchive(written("written_current.act"), preset);
  ASSERT_TRUE(result.ok) << result.error;
  ASSERT_EQ(preset.motion_map.size(), 2u);
  // The file stores 11 elements for this motion and one of them is null, so 10 are left. The
  // indexes used below count the commands after the null is dropped.
  ASSERT_EQ(preset.motion_map.at(kSpawn).size(), 10u);  // the null element is dropped
  // The dropped element is reported as a note that names the motion, while the read as a whole
  // still succeeds.
  ASSERT_EQ(result.notes.size(), 1u);
  EXPECT_NE(result.notes[0].find(kSpawn), std::string::npos) << result.notes[0];

  const auto& img = command<CScriptImg>(preset, kSpawn, 0);
  EXPECT_EQ(img.img_key, "\x97\xa7\x82\xbf.png");  // Shift-JIS bytes as they are
  EXPECT_EQ(img.img_wait, 4);
  EXPECT_EQ(img.img_x, -3);
  EXPECT_EQ(img.img_y, 2);
  EXPECT_EQ(img.img_offset_x, 16);
  EXPECT_EQ(img.img_offset_y, 48);

  // The six numbers all differ and the flags change from field to field, so most mix-ups between
  // neighbouring fields would show. The fractions are exact in binary, so they can be compared
  // without a tolerance.
  const auto& move = command<CScriptMove>(preset, kSpawn, 1);
  EXPECT_EQ(move.move_x, 1.5);
  EXPECT_FALSE(move.move_x_disable);
  EXPECT_EQ(move.move_y, -2);
  EXPECT_TRUE(move.move_y_disable);
  EXPECT_EQ(move.grav_x, 0.25);
  EXPECT_TRUE(move.grav_x_disable);
  EXPECT_EQ(move.grav_y, 0.5);
  EXPECT_FALSE(move.grav_y_disable);
  EXPECT_EQ(move.grav_x_limit, -4);
  EXPECT_TRUE(move.grav_x_limit_disable);
  EXPECT_EQ(move.grav_y_limit, 8);
  EXPECT_FALSE(move.grav_y_limit_disable);

  const auto& hit = command<CScriptHit>(preset, kSpawn, 2);
  EXPECT_FALSE(hit.disable);
  EXPECT_EQ(hit.x1, -4);
  EXPECT_EQ(hit.y1, -30);
  EXPECT_EQ(hit.x2, 10);
  EXPECT_EQ(hit.y2, 0);
  EXPECT_EQ(hit.group, 3);
  EXPECT_EQ(hit.target_group, 7);

  const auto& scaling = command<CScriptScaling>(preset, kSpawn, 3);
  EXPECT_EQ(scaling.x, 2);
  EXPECT_FALSE(scaling.x_disable);
  EXPECT_EQ(scaling.y, 0.5);
  EXPECT_TRUE(scaling.y_disable);
  EXPECT_EQ(scaling.dynamic_x, 0.125);
  EXPECT_FALSE(scaling.dynamic_x_disable);
  EXPECT_TRUE(scaling.dynamic_y_disable);

  const auto& rotation = command<CScriptRotation>(preset, kSpawn, 4);
  EXPECT_EQ(rotation.z, 90);
  EXPECT_FALSE(rotation.z_disable);
  EXPECT_EQ(rotation.dynamic_z, -1.5);
  EXPECT_TRUE(rotation.dynamic_z_disable);

  const auto& blend = command<CScriptBlend>(preset, kSpawn, 5);
  EXPECT_EQ(blend.type, 11);
  EXPECT_EQ(blend.factor, 128);
  EXPECT_EQ(blend.dynamic_factor, -2);

  // The file has to store "<" and "&" as entities, so this also checks that the reader turns them
  // back into characters.
  EXPECT_EQ(command<CScriptSE>(preset, kSpawn, 6).name, "jump <&> \"one\"");
  EXPECT_EQ(command<CScriptXtal>(preset, kSpawn, 7).function_name, "onSpawn");
  const auto& transition = command<CScriptTransition>(preset, kSpawn, 9);
  EXPECT_EQ(transition.motion, kWalk);
  EXPECT_EQ(transition.step, 1);
  // The result is not needed: the call itself fails the test if the command is of another class.
  command<CScriptExit>(preset, kWalk, 1);

  // One image command at three places of two motions: one object.
  const auto& shared = preset.motion_map.at(kSpawn)[0];
  // Compares pointers: the file stores the object once and refers to it by number afterwards, and
  // the reader must not turn those references into copies.
  EXPECT_EQ(preset.motion_map.at(kSpawn)[8], shared);
  EXPECT_EQ(preset.motion_map.at(kWalk)[0], shared);
  // The count of three stands for the three places in the motions. It also shows that the reader
  // gives up its own table of objects when it returns; the local name is a reference and adds
  // nothing.
  EXPECT_EQ(shared.use_count(), 3);

  EXPECT_EQ(preset.tex_scale, 1.5);
  EXPECT_EQ(preset.texture_list, (std::vector<std::string>{"\x97\xa7\x82\xbf.png", "walk.png"}));
  EXPECT_TRUE(preset.xtal_passive);
}

TEST(PresetFile, OldClassVersionsAsTheLibraryWritesThem) {
  const actorPreset preset = read(written("written_old_versions.act"), "old versions");
  const auto& hit = command<CScriptHit>(preset, kSpawn, 0);  // version 1: box 0 against box 1
  EXPECT_EQ(hit.x1, -6);
  EXPECT_EQ(hit.y2, -1);
  // This version stores no groups, so the pair 0 and 1 is supplied by the reader.
  EXPECT_EQ(hit.group, 0);
  EXPECT_EQ(hit.target_group, 1);
  const auto& move = command<CScriptMove>(preset, kSpawn, 1);  // version 1: no limits
  EXPECT_EQ(move.move_x, 3);
  EXPECT_EQ(move.grav_y, 0.75);
  EXPECT_TRUE(move.grav_x_disable);
  // Limits that the file doesn't have are left disabled, so an old movement runs without them.
  EXPECT_TRUE(move.grav_x_limit_disable);
  EXPECT_TRUE(move.grav_y_limit_disable);
  EXPECT_EQ(command<CScriptXtal>(preset, kSpawn, 2).function_name, "");  // version 1: no name
  // Sharing by object number works in files with old class versions too.
  EXPECT_EQ(preset.motion_map.at(kSpawn)[3], preset.motion_map.at(kSpawn)[0]);
  EXPECT_EQ(preset.tex_scale, 0.5);
  EXPECT_FALSE(preset.xtal_passive);  // a version 1 preset has no passive flag
}

TEST(PresetFile, MotionMapsWithoutClassInformationNumberedOrNot) {
  // Both files hold the same preset and differ in how the entries of the motion map are marked, so
  // one set of checks serves for both. The image shared by the two motions must stay one object in
  // either form.
  for (const char* name : {"written_plain_map.act", "written_plain_untracked_map.act"}) {
    const actorPreset preset = read(written(name), name);
    ASSERT_EQ(preset.motion_map.size(), 2u) << name;
    EXPECT_EQ(command<CScriptImg>(preset, kSpawn, 0).img_key, "\x97\xa7\x82\xbf.png") << name;
    command<CScriptExit>(preset, kSpawn, 1);
    EXPECT_EQ(preset.motion_map.at("idle")[0], preset.motion_map.at(kSpawn)[0]) << name;
    EXPECT_EQ(preset.texture_list, std::vector<std::string>{"a.png"}) << name;
  }
}

TEST(PresetFile, EmptyPresetReadsAndReplacesEveryFileField) {
  // Starts from a full preset, so any field that the second read forgets to reset would show its
  // old value.
  actorPreset preset = read(written("written_current.act"), "current");
  preset.texture_map["kept.png"] = 7;  // not a file field
  const presetReadResult result = readPresetArchive(written("written_empty.act"), preset);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_TRUE(preset.motion_map.empty());
  EXPECT_TRUE(preset.texture_list.empty());
  EXPECT_EQ(preset.tex_scale, 1.0);
  EXPECT_FALSE(preset.xtal_passive);
  // Texture handles belong to the running game and not to the file, so reading over a preset must
  // leave them in place.
  EXPECT_EQ(preset.texture_map.at("kept.png"), 7);
}

TEST(PresetFile, HandWrittenLibraryVersionsAndStoredClassVersions) {
  // The header of boost 1.51 (archive version 9); then one with no item
  // versions (archive version 3).
  for (const char* name : {"library_v9.act", "library_v3.act"}) {
    const actorPreset preset = read(handWritten(name), name);
    ASSERT_EQ(preset.motion_map.size(), 2u) << name;
    const auto& img = command<CScriptImg>(preset, kSpawn, 0);
    EXPECT_EQ(img.img_key, "stand.png") << name;
    EXPECT_EQ(img.img_wait, 2) << name;
    // The second command of "attack" and the first one of the other motion are one object, so
    // references between motions also work in these older archives.
    EXPECT_EQ(preset.motion_map.at("attack")[1], preset.motion_map.at(kSpawn)[0]) << name;
    command<CScriptExit>(preset, "attack", 0);
    EXPECT_EQ(preset.texture_list, std::vector<std::string>{"stand.png"}) << name;
    EXPECT_TRUE(preset.xtal_passive) << name;
  }

  // Versions the table names as "any other" or "or more".
  const actorPreset future = read(handWritten("stored_versions.act"), "stored versions");
  // A command whose version has no known fields keeps its defaults, but its elements still have to
  // be stepped over. Otherwise the commands after it would not be found at indexes 1 to 6.
  const auto& img = command<CScriptImg>(future, "m", 0);  // version 2: nothing read
  EXPECT_EQ(img.img_key, "");
  const auto& move = command<CScriptMove>(future, "m", 1);  // version 3: eight fields, no limits
  EXPECT_EQ(move.grav_y, 0.5);
  EXPECT_FALSE(move.grav_y_disable);
  EXPECT_TRUE(move.grav_y_limit_disable);
  const auto& hit = command<CScriptHit>(future, "m", 2);  // version 5: seven fields
  // The groups come from the file here, unlike in version 1, where they are fixed at 0 and 1.
  EXPECT_EQ(hit.group, 20);
  EXPECT_EQ(hit.target_group, 0);
  EXPECT_EQ(command<CScriptXtal>(future, "m", 3).function_name, "");  // version 0: only "script"
  EXPECT_EQ(command<CScriptSE>(future, "m", 4).name, "hit");          // version 4: as 0
  const auto& scaling = command<CScriptScaling>(future, "m", 5);     // version 0: nothing read
  EXPECT_TRUE(scaling.x_disable);
  EXPECT_TRUE(scaling.dynamic_y_disable);
  EXPECT_EQ(command<CScriptTransition>(future, "m", 6).motion, "");  // version 2: nothing read
  EXPECT_TRUE(future.xtal_passive);                                   // preset version 3: as 2

  // A motion name given twice keeps the motion read first.
  const actorPreset twice = read(handWritten("duplicate_motion.act"), "duplicate motion");
  // The later motion is left out as a whole: its commands are neither appended to the first one
  // nor put in its place.
  ASSERT_EQ(twice.motion_map.size(), 1u);
  ASSERT_EQ(twice.motion_map.at("m").size(), 1u);
  command<CScriptExit>(twice, "m", 0);
}

// The text with the first `from` replaced by `to`.
std::string replacedIn(std::string text, const std::string& from, const std::string& to) {
  // Only the first match is changed. A pattern that no longer occurs in the fixture is reported by
  // name, so a case that changes nothing is easy to tell from a reader that accepts damage.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The name goes into the failure message, since many cases run through the same loop. The text is
// the whole file and not just the damaged part.
struct fileCase {
  const char* what;
  std::string text;
};

// Damage of every kind: the file is refused with a reason and the preset is
// left as it was.
TEST(PresetFile, MalformedFilesAreRefusedWithAReason) {
  // Most cases make one change to a file known to read well, so that change alone is the reason
  // for the refusal.
  const std::string good = written("written_current.act");
  auto replaced = [&](const std::string& from, const std::string& to) { return replacedIn(good, from, to); };
  // Two numbers sit at a limit: 4294967296 is 2 to the power 32 and doesn't fit a 32-bit integer,
  // and 18446744073709551615 is the largest 64-bit count. The reader must refuse that count
  // without trying to make room for it. A count of 10 for 11 items is refused as well, because an
  // item is left where the end tag should be.
  const fileCase cases[] = {
      {"empty", ""},
      {"not xml", "not xml at all"},
      {"cut short", good.substr(0, good.size() / 2)},
      {"closing tag damaged", good.substr(0, good.rfind('>'))},
      {"text after the end", good + "<extra>"},
      {"the other form (a concrete base)", written("written_concrete_base.act")},
      {"a pointer class number out of step", replaced("class_id=\"7\" class_name", "class_id=\"8\" class_name")},
      {"a reference to a class that is not a command", replaced("class_id_reference=\"5\"", "class_id_reference=\"3\"")},
      {"a reference to an object not read", replaced("object_id_reference=\"_0\"", "object_id_reference=\"_40\"")},
      {"a reference to an object of another class", replaced("object_id_reference=\"_0\"", "object_id_reference=\"_1\"")},
      {"an object number given twice", replaced("object_id=\"_1\"", "object_id=\"_0\"")},
      {"a tracked preset", replaced("<Preset class_id=\"0\" tracking_level=\"0\"",
                                    "<Preset class_id=\"0\" tracking_level=\"1\"")},
      {"a tracked base", replaced("<script class_id=\"6\" tracking_level=\"0\"", "<script class_id=\"6\" tracking_level=\"1\"")},
      {"a class that is no command", replaced("class_name=\"CScriptSE\"", "class_name=\"CCommand\"")},
      {"a class introduced twice", replaced("class_name=\"CScriptSE\"", "class_name=\"CScriptImg\"")},
      {"a missing element", replaced("<img_wait>4</img_wait>", "")},
      {"an element out of order", replaced("<img_x>-3</img_x>\n\t\t\t\t\t\t<img_y>2</img_y>",
                                           "<img_y>2</img_y>\n\t\t\t\t\t\t<img_x>-3</img_x>")},
      {"a number that does not parse", replaced("<img_x>-3</img_x>", "<img_x>three</img_x>")},
      {"an integer out of range", replaced("<img_x>-3</img_x>", "<img_x>4294967296</img_x>")},
      {"a flag that is not 0 or 1", replaced("<move_x_disable>0</move_x_disable>", "<move_x_disable>2</move_x_disable>")},
      {"a count above the items", replaced("<count>11</count>", "<count>12</count>")},
      {"a huge count", replaced("<count>11</count>", "<count>18446744073709551615</count>")},
      {"a count below the items", replaced("<count>11</count>", "<count>10</count>")},
      {"an end tag of another element", replaced("</img_key>", "</img_keys>")},
      {"an overlong end tag", replaced("</img_key>", "</" + std::string(4000, 'k') + ">")},
      {"class information given twice", replaced("<second>", "<second class_id=\"3\" tracking_level=\"0\" version=\"0\">")},
      {"an unknown entity", replaced("&amp;", "&bogus;")},
      {"a newer archive version", replaced("version=\"18\">", "version=\"99\">")},
      {"another signature", replaced("serialization::archive", "other::archive")},
  };
  for (const auto& c : cases) {
    actorPreset preset;
    // Two marks to recognise the old preset by. A reader that filled the preset as it went along
    // would have changed them before it reached damage late in the file.
    preset.tex_scale = 3;
    preset.motion_map["kept"];
    const presetReadResult result = readPresetArchive(c.text, preset);
    EXPECT_FALSE(result.ok) << c.what;
    // Refusing is not enough: the reason must be there for the loader to print.
    EXPECT_FALSE(result.error.empty()) << c.what;
    EXPECT_EQ(preset.tex_scale, 3) << c.what;
    // The undamaged file has two motions, so a size of one means that none of them got in.
    EXPECT_EQ(preset.motion_map.size(), 1u) << c.what;
  }
}

// Forms that the library's reader would read otherwise than the writer meant
// (a number it stops at, an attribute number it parses differently, a
// declaration it does not know) are refused by the form check, whose
// messages give the line; white space after a value is the reader's too.
TEST(PresetFile, FormsTheLibrarysReaderTakesOtherwiseAreRefusedByTheCheck) {
  const std::string good = written("written_current.act");
  auto replaced = [&](const std::string& from, const std::string& to) { return replacedIn(good, from, to); };
  // Most of these values would still pass a lenient parse: " -3" reads as -3 and "+7" as 7. They
  // are refused for their form and not for a wrong value.
  const fileCase cases[] = {
      {"white space before an integer", replaced("<img_x>-3</img_x>", "<img_x> -3</img_x>")},
      {"white space before a flag", replaced("<move_x_disable>0<", "<move_x_disable>\n0<")},
      {"white space before a count", replaced("<count>11</count>", "<count> 11</count>")},
      {"a sign on an object number", replaced("object_id=\"_1\"", "object_id=\"_+1\"")},
      {"a sign on a class number", replaced("class_id=\"7\" class_name", "class_id=\"+7\" class_name")},
      {"white space in a class version", replaced("version=\"2\" object_id=\"_1\"", "version=\" 2\" object_id=\"_1\"")},
      {"another XML version", replaced("version=\"1.0\"", "version=\"2.0\"")},
      {"a \">\" in the declaration", replaced("standalone=\"yes\"", "standalone=\">\"")},
  };
  for (const auto& c : cases) {
    actorPreset preset;
    const presetReadResult result = readPresetArchive(c.text, preset);
    EXPECT_FALSE(result.ok) << c.what;
    // The messages of the form check begin with the line number, so this tells its refusals from
    // those made further on in the reading.
    EXPECT_TRUE(result.error.starts_with("line ")) << c.what << ": " << result.error;
  }

  // The counterpart to the cases above: a number ends at the first white space, so -3 comes out
  // the same and the file must be accepted.
  const actorPreset spaced = read(replaced("<img_x>-3</img_x>", "<img_x>-3 \n</img_x>"), "white space after");
  EXPECT_EQ(command<CScriptImg>(spaced, kSpawn, 0).img_x, -3);
}

}  // namespace
