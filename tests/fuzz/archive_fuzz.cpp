// Fuzz target: the archive-aware file reader over arbitrary archive bytes.
// The bytes become "X.dat"; files below the folder "X" (which does not
// exist on disk) are then read through the archive with the kit's file
// functions. A damaged archive or entry must fail to open, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/kit.h"

namespace {
std::string g_base;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/brisen-fuzz-archive-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_base = pattern;
  // The seed archives' entries are encrypted with this key (some are plain).
  kit::setArchiveKey("fuzzkey");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string archive = g_base + "/X.dat";
  FILE* f = std::fopen(archive.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  for (const char* name : {"a.txt", "sub/b.bin", "X/a.txt"}) {
    const std::string path = g_base + "/X/" + name;
    const int64_t expected = kit::fileSize(path);
    const int handle = kit::fileOpen(path);
    if (handle == 0) continue;
    char buffer[4096];
    int64_t total = 0;
    for (;;) {
      const int64_t n = kit::fileRead(buffer, sizeof buffer, handle);
      if (n <= 0) break;
      total += n;
    }
    // fileSize and fileOpen read the same entry; they must agree.
    if (expected != total) std::abort();
    kit::fileClose(handle);
  }
  char line[256];
  const int handle = kit::fileOpen(g_base + "/X/a.txt");
  if (handle != 0) {
    while (kit::fileReadLine(line, handle) >= 0) {}
    kit::fileClose(handle);
  }
  return 0;
}
