// Shared helpers of the engine-shell tests: a scratch game folder that the
// test enters as its current directory, and file writing.
#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/globals.h"
#include "engine/script_host.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace shelltest {

inline void writeFile(const boost::filesystem::path& path, const std::string& bytes) {
  boost::filesystem::create_directories(path.parent_path());
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A fresh folder, made the current directory for the test's duration.
class gameFolder {
 public:
  gameFolder() {
    char pattern[] = "/tmp/brisen-shell-XXXXXX";
    root_ = ::mkdtemp(pattern);
    previous_ = boost::filesystem::current_path();
    boost::filesystem::current_path(root_);
  }
  ~gameFolder() {
    boost::system::error_code ignored;
    boost::filesystem::current_path(previous_, ignored);
    boost::filesystem::remove_all(root_, ignored);
  }
  const boost::filesystem::path& root() const { return root_; }
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  void write(const std::string& relative, const std::string& bytes) const { writeFile(root_ / relative, bytes); }
  void remove(const std::string& relative) const { boost::filesystem::remove(root_ / relative); }

 private:
  boost::filesystem::path root_;
  boost::filesystem::path previous_;
};

// The headless kit, initialised, with nothing recorded yet.
inline void startHeadlessKit() {
  kit::headless::install();
  kit::headless::reset();
  ASSERT_EQ(kit::init(), 0);
  kit::headless::clearRecords();
}

// Runs `source` as a script from memory (its top level), leaving errors
// pending; returns the code object.
inline xtal::Handle runSource(const std::string& source) {
  getScriptHost();
  xtal::Handle code = xtal::compile(source, "test");
  if (xtal::isCode(code)) xtal::runTopLevel(code);
  return code;
}

// The text of a pending error, or "" when none (and clears it).
inline std::string takeErrorText() {
  getScriptHost();  // the runtime exists from the host's creation on
  xtal::Handle error = xtal::takePendingException();
  return error->isUndefined() ? std::string() : xtal::exceptionText(error);
}

}  // namespace shelltest
