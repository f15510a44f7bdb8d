// Fuzz target: the music table "data/bgm/define.txt" over arbitrary bytes,
// read by CBGM under the headless kit (sound files that the lines name are
// simply missing). Every line must be used or skipped, never crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/bgm.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {
std::string g_base;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/brisen-fuzz-bgm-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_base = pattern;
  if (std::system(("mkdir -p " + g_base + "/data/bgm").c_str()) != 0) std::abort();
  kit::headless::install();
  kit::init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string table = g_base + "/data/bgm/define.txt";
  FILE* f = std::fopen(table.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  // CBGM never releases its sounds; the reset keeps the handle table small.
  kit::headless::reset();
  CBGM bgm(g_base);
  for (const char* name : {"", "a", "title"}) bgm.play(name);
  bgm.stop();
  return 0;
}
