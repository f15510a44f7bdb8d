// Fuzz target: the Xtal compiler and interpreter over arbitrary bytes
// (source text and byte code both reach compile()).
//
// An input that begins like byte code ("xtal" and a version byte) gets its
// trailing checksum recomputed first, so that mutations of the compiled
// files in the corpus reach the byte-code reader and its verification
// instead of stopping at the checksum: such a file must be refused with a
// pending error or run safely.
//
// Every input is compiled twice, the result dropped and the heap collected
// each time: a failure must be a pending error, never a crash, and the
// second compile may not leave more live objects than the first (the first
// may intern names for good, so the check compares two rounds rather than
// the count before the first).
//
// Then the top level of code that compiles is run, under the runtime's step
// budget, so a script that never ends is stopped with an error instead of
// hanging the fuzzer. A run may leave objects behind for good (members it
// defines on lib), so it comes after the leak check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xtal/xtal.h"
#include "tests/fuzz/sealed_setting.h"

namespace {

constexpr int64_t kStepBudget = 200000;

// The input with the checksum of byte code (FNV-1a of everything before
// its last four bytes, little-endian) made right; other input unchanged.
std::string sealed(std::string_view bytes) {
  std::string out(bytes);
  if (out.size() < 12 || out.compare(0, 4, "xtal") != 0) return out;
  uint32_t h = 2166136261u;
  for (size_t i = 0; i + 4 < out.size(); ++i) {
    h ^= static_cast<uint8_t>(out[i]);
    h *= 16777619u;
  }
  for (size_t i = 0; i < 4; ++i) out[out.size() - 4 + i] = static_cast<char>((h >> (8 * i)) & 0xFF);
  return out;
}

size_t compileRound(std::string_view bytes) {
  {
    xtal::Handle code = xtal::compile(bytes, "fuzz");
    (void)xtal::takePendingException();
  }
  xtal::fullGc();
  return xtal::liveObjectCount();
}

void runRound(std::string_view bytes) {
  {
    xtal::Handle code = xtal::compile(bytes, "fuzz");
    (void)xtal::takePendingException();
    if (xtal::isCode(code)) {
      xtal::setStepBudget(kStepBudget);
      xtal::runTopLevel(code);
      xtal::setStepBudget(0);
      (void)xtal::takePendingException();
    }
  }
  xtal::fullGc();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xtal::initialize(sealedSetting());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input = sealed(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view bytes(input);
  const size_t first = compileRound(bytes);
  const size_t second = compileRound(bytes);
  if (second > first) {
    std::fprintf(stderr, "live objects grew from %zu to %zu on compiling the same input again\n", first, second);
    std::abort();
  }
  runRound(bytes);
  return 0;
}
