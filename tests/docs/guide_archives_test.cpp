// Every complete preset or command archive that the guide shows (an ```xml
// block of docs/guide/*.md that begins with the XML declaration and holds a
// "Preset" or "Command" element) reads with the engine's readers, as a
// reader who copies it would have it read, and holds what the page says
// around it: at least one motion, or one command.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "actor/command.h"
#include "actor/preset.h"
#include "actor/preset_archive.h"

namespace {

struct shownArchive {
  std::string where;  // page and line, for messages
  std::string text;
};

std::vector<shownArchive> archivesOfTheGuide() {
  std::vector<shownArchive> found;
  const boost::filesystem::path guide = boost::filesystem::path(BRISEN_SOURCE_DIR) / "docs" / "guide";
  for (const auto& entry : boost::filesystem::directory_iterator(guide)) {
    if (entry.path().extension() != ".md") continue;
    std::ifstream in(entry.path().string());
    std::string line, body;
    bool inXml = false;
    int lineNumber = 0, start = 0;
    while (std::getline(in, line)) {
      ++lineNumber;
      if (!inXml && line.rfind("```xml", 0) == 0) {
        inXml = true;
        body.clear();
        start = lineNumber;
      } else if (inXml && line.rfind("```", 0) == 0) {
        inXml = false;
        if (body.rfind("<?xml", 0) == 0 && body.find("...") == std::string::npos)
          found.push_back({entry.path().filename().string() + ":" + std::to_string(start), body});
      } else if (inXml) {
        body += line + "\n";
      }
    }
  }
  return found;
}

TEST(GuideArchives, EveryCompleteArchiveShownReads) {
  const std::vector<shownArchive> archives = archivesOfTheGuide();
  int presets = 0, tables = 0;
  for (const shownArchive& a : archives) {
    SCOPED_TRACE(a.where);
    if (a.text.find("<Preset ") != std::string::npos) {
      ++presets;
      actorPreset preset;
      const presetReadResult read = readPresetArchive(a.text, preset);
      EXPECT_TRUE(read.ok) << read.error;
      EXPECT_TRUE(read.notes.empty());
      EXPECT_FALSE(preset.motion_map.empty());
    } else if (a.text.find("<Command ") != std::string::npos) {
      ++tables;
      CCommand table;
      std::string error;
      EXPECT_TRUE(readCommandArchive(a.text, table, &error)) << error;
      EXPECT_FALSE(table.command_map.empty());
    } else {
      ADD_FAILURE() << "an archive that is neither a preset nor a command table";
    }
  }
  // The preset chapter and the example show both kinds.
  EXPECT_GE(presets, 3);
  EXPECT_GE(tables, 2);
}

}  // namespace
