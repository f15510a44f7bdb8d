// Limiting the process's address space, for tests that show what happens
// when an allocation fails (run them in a child process: a death test). The
// sanitizers reserve far more address space than such a limit leaves, so
// these tests belong to the normal build only.
#pragma once

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace address_space {

// Lets the process map at most `headroom` bytes more than it has mapped now.
inline void limitTo(size_t headroom) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t kilobytes = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kilobytes = std::stoull(line.substr(7));
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = kilobytes * 1024 + headroom;
  setrlimit(RLIMIT_AS, &limit);
}

}  // namespace address_space
