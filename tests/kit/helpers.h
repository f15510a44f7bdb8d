// A scratch folder and a text-file writer for the kit's tests (the kit's
// own fixtures are in tests/support/kit_fixtures.h).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kittest {

// A fresh folder under the system's temporary folder, removed at the end.
struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    char tmpl[] = "/tmp/kit_test_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

inline void writeText(const std::string& file, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

}  // namespace kittest
