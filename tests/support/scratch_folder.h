// A scratch folder for tests that read and write game files: a fresh folder
// under /tmp, made the current directory for the test's duration and removed
// with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>

namespace scratch {

// Writes `bytes` to `path`, creating its folders; an existing file is
// replaced.
inline void writeFile(const boost::filesystem::path& path, const std::string& bytes) {
  boost::filesystem::create_directories(path.parent_path());
  std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

class folder {
 public:
  folder() {
    char pattern[] = "/tmp/brisen-test-XXXXXX";
    root_ = ::mkdtemp(pattern);
    previous_ = boost::filesystem::current_path();
    boost::filesystem::current_path(root_);
  }
  ~folder() {
    boost::system::error_code ignored;
    boost::filesystem::current_path(previous_, ignored);
    boost::filesystem::remove_all(root_, ignored);
  }
  folder(const folder&) = delete;
  folder& operator=(const folder&) = delete;

  const boost::filesystem::path& root() const { return root_; }
  // `relative` below the folder, as an absolute path.
  std::string path(const std::string& relative) const { return (root_ / relative).string(); }
  void write(const std::string& relative, const std::string& bytes) const { writeFile(root_ / relative, bytes); }
  void remove(const std::string& relative) const { boost::filesystem::remove(root_ / relative); }

 private:
  boost::filesystem::path root_;
  boost::filesystem::path previous_;
};

}  // namespace scratch
