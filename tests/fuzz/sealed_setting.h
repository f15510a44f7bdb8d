// The runtime setting of the Xtal fuzz targets: fuzzed scripts print
// nothing, and read, write or list no file and no stdin (empty hooks refuse).
#pragma once

#include "platform/xtal/xtal.h"

inline xtal::Setting sealedSetting() {
  xtal::Setting setting = xtal::defaultSetting();
  setting.streams.writeOut = [](const char*, size_t) {};
  setting.streams.writeErr = [](const char*, size_t) {};
  setting.streams.flushOut = [] {};
  setting.streams.readIn = nullptr;
  setting.filesystem.readFile = [](const std::string&, std::string&) { return false; };
  setting.filesystem.openFile = nullptr;
  setting.filesystem.listEntries = nullptr;
  setting.filesystem.isDirectory = nullptr;
  return setting;
}
