// The command-table archive: both versions, the library's own writer, malformed
// archives, and copies.
#include "actor/command.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads command-table archives from text, compares each entry with its expected words and windows,
// and writes tables back out. fixture() returns a file's bytes unchanged, opened in binary mode so
// that they can be compared exactly with the writer's output. readFixture() parses such a text and
// expects success, while the tests for malformed input call the reader directly to see its result
// and error. Directions and buttons pass through words(), which turns them into plain integers.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(BRISEN_FIXTURES) + "/command/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A failed read is reported with the reader's own message but doesn't stop the test; the table is
// then returned as the reader left it.
CCommand readFixture(const std::string& name) {
  CCommand table;
  std::string error;
  EXPECT_TRUE(readCommandArchive(fixture(name), table, &error)) << name << ": " << error;
  return table;
}

// Plain integers let a whole list be compared with literals in a single check.
std::vector<uint32_t> words(const std::vector<CCommand::commandType>& v) { return {v.begin(), v.end()}; }
std::vector<uint32_t> words(const std::vector<CInput::buttonType>& v) { return {v.begin(), v.end()}; }

TEST(CommandFile, Version2EntriesWithNegativeWordsDuplicatesAndCase) {
  const CCommand table = readFixture("v2_table.dat");
  // Names are matched by exact bytes, so "Dash" and "dash" are separate entries, while a repeated
  // name keeps its first entry.
  ASSERT_EQ(table.command_map.size(), 3u);  // the second "Dash" is not inserted

  const auto& dash = table.command_map.at("Dash");  // the first entry of the name
  EXPECT_EQ(words(dash.command), (std::vector<uint32_t>{4, 4}));
  EXPECT_TRUE(dash.button.empty());
  EXPECT_EQ(dash.command_frame, 12);
  EXPECT_EQ(dash.button_frame, 0);
  EXPECT_TRUE(dash.trigger);

  const auto& lower = table.command_map.at("dash");  // a different entry
  // The high bit makes this word negative when seen as a signed 32-bit number: 0x80000001 is
  // -2147483647. It must come back with the same bits.
  EXPECT_EQ(words(lower.command), (std::vector<uint32_t>{0x80000001u}));
  EXPECT_EQ(words(lower.button), (std::vector<uint32_t>{0x10, 0x80000000u}));
  EXPECT_EQ(lower.command_frame, 3);
  EXPECT_EQ(lower.button_frame, 5);
  EXPECT_FALSE(lower.trigger);

  // Names are Shift-JIS bytes, kept as they are.
  const auto& hadou = table.command_map.at("\x94\x67\x93\xae\x8c\x9d");
  EXPECT_EQ(words(hadou.button), (std::vector<uint32_t>{0x30}));
  EXPECT_TRUE(hadou.trigger);
}

TEST(CommandFile, Version1EntriesHaveNoTriggerElementAndAreTriggerCommands) {
  const CCommand table = readFixture("v1_table.dat");
  ASSERT_EQ(table.command_map.size(), 2u);
  const auto& punch = table.command_map.at("punch");
  EXPECT_TRUE(punch.command.empty());
  EXPECT_EQ(words(punch.button), (std::vector<uint32_t>{0x10}));
  EXPECT_EQ(punch.button_frame, 5);
  // The older form stores no trigger, so the reader has to supply true; leaving it false would
  // change how these commands match.
  EXPECT_TRUE(punch.trigger);
  const auto& kick = table.command_map.at("kick");
  // A list holding the single word 0 differs from the empty list of "punch" and must not be
  // dropped.
  EXPECT_EQ(words(kick.command), (std::vector<uint32_t>{0}));
  EXPECT_EQ(kick.command_frame, 1);
  EXPECT_EQ(kick.button_frame, 3);
  EXPECT_TRUE(kick.trigger);
}

TEST(CommandFile, OldLibraryVersionHasNoItemVersionAndNewerClassVersionsReadAlike) {
  const CCommand old = readFixture("library_v3.dat");
  const auto& jump = old.command_map.at("jump");
  EXPECT_EQ(words(jump.command), (std::vector<uint32_t>{0, 8}));
  EXPECT_EQ(jump.command_frame, 6);
  // False can't be the value supplied for a missing trigger, which is true, so the element was
  // really read from this archive.
  EXPECT_FALSE(jump.trigger);

  // A class version above the known ones is accepted and read in the same way, not refused.
  const CCommand future = readFixture("future_versions.dat");
  const auto& slide = future.command_map.at("slide");
  EXPECT_EQ(words(slide.button), (std::vector<uint32_t>{0x40}));
  EXPECT_FALSE(slide.trigger);
}

TEST(CommandFile, HandWrittenFormIsWhatTheLibrarysOwnWriterProduces) {
  const std::string text = fixture("v2_single.dat");
  const CCommand table = readFixture("v2_single.dat");
  std::ostringstream written;
  writeCommandArchive(written, table);
  // Compared byte for byte, so any change in the writer's layout, spacing or numbering shows up
  // here.
  EXPECT_EQ(written.str(), text);

  // And the writer's output of a fresh table reads back equal.
  CCommand made;
  CCommand::commandPreset preset;
  preset.command = {CCommand::commandType(0x80000005u)};
  preset.button = {CInput::buttonType(0x20), CInput::buttonType(0x40)};
  preset.command_frame = 7;
  preset.button_frame = 3;
  preset.trigger = false;
  made.command_map.emplace("x", preset);
  // An entry with empty lists has to survive the round trip too.
  made.command_map.emplace("y", CCommand::commandPreset{});
  std::ostringstream out;
  writeCommandArchive(out, made);
  // Words are written as signed decimals: 0x80000005 is 2147483653, and minus 4294967296 that
  // gives -2147483643.
  EXPECT_NE(out.str().find("<item>-2147483643</item>"), std::string::npos);
  CCommand back;
  // The error argument may be null when the caller wants only the result.
  ASSERT_TRUE(readCommandArchive(out.str(), back, nullptr));
  ASSERT_EQ(back.command_map.size(), 2u);
  EXPECT_EQ(words(back.command_map.at("x").command), (std::vector<uint32_t>{0x80000005u}));
  EXPECT_EQ(words(back.command_map.at("x").button), (std::vector<uint32_t>{0x20, 0x40}));
  EXPECT_FALSE(back.command_map.at("x").trigger);
}

TEST(CommandFile, MalformedArchivesGiveAClearErrorAndLeaveTheTableAlone) {
  const char* files[] = {"missing_element.dat", "bad_number.dat", "huge_count.dat"};
  for (const char* name : files) {
    // Filled beforehand with two entries, so a failed read that cleared the table or added part of
    // its own entries would change the size.
    CCommand table = readFixture("v1_table.dat");
    std::string error;
    EXPECT_FALSE(readCommandArchive(fixture(name), table, &error)) << name;
    EXPECT_NE(error.find("malformed command table"), std::string::npos) << error;
    EXPECT_EQ(table.command_map.size(), 2u) << name;
  }
  // Besides text that is no archive at all, these include a wrong root element, an archive cut off
  // partway, and one whose entries are complete but whose ending is damaged. A reader that stopped
  // after the last entry would accept the latter.
  const std::string texts[] = {"", "not xml at all", "<?xml version=\"1.0\"?><Command/>",
                               fixture("v2_single.dat").substr(0, 400),
                               // a sound table whose closing tag is cut off or damaged
                               fixture("v2_single.dat").substr(0, fixture("v2_single.dat").rfind('>')),
                               fixture("v2_single.dat") + "<extra>",
                               // an end tag longer than any element name
                               "<?xml version=\"1.0\"?><boost_serialization signature=\"serialization::archive\" "
                               "version=\"17\"><Command class_id=\"0\" tracking_level=\"0\" version=\"1\">"
                               "<command_map><count>0</" + std::string(4000, 'c') + ">"};
  for (const std::string& text : texts) {
    CCommand table;
    std::string error;
    EXPECT_FALSE(readCommandArchive(text, table, &error));
    // Here any message will do; the fixed wording is required only for the damaged files above.
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(table.command_map.empty());
  }
}

TEST(CommandTable, CopiesShareNothing) {
  CCommand a = readFixture("v1_table.dat");
  CCommand b = a;
  // One change to a value and one to the set of entries: the original must still show 5 and both
  // names, so the copy owns its map and presets.
  b.command_map.at("punch").button_frame = 99;
  b.command_map.erase("kick");
  EXPECT_EQ(a.command_map.at("punch").button_frame, 5);
  EXPECT_EQ(a.command_map.size(), 2u);
}

}  // namespace
