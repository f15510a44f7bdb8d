// Fuzz target: the Xtal compiler (source text and byte code, both reach
// compile()) over arbitrary bytes.
//
// Every input is compiled; a failure must be a pending error, never a crash.
// Dropping the result and collecting must free everything the compile made:
// the same input compiled a second time may not leave more live objects than
// the first (the first may intern names for good, so the check compares two
// rounds rather than the count before the first).
//
// With BRISEN_FUZZ_RUN_SCRIPTS the top level of code that compiles is run
// too, under the runtime's step budget, so a script that never ends is
// stopped with an error instead of hanging the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/xtal/xtal.h"

namespace {

#ifdef BRISEN_FUZZ_RUN_SCRIPTS
constexpr int64_t kStepBudget = 200000;
#endif

size_t compileRound(std::string_view bytes) {
  {
    xtal::Handle code = xtal::compile(bytes, "fuzz");
    (void)xtal::takePendingException();
#ifdef BRISEN_FUZZ_RUN_SCRIPTS
    if (xtal::isCode(code)) {
      xtal::setStepBudget(kStepBudget);
      xtal::runTopLevel(code);
      xtal::setStepBudget(0);
      (void)xtal::takePendingException();
    }
#endif
  }
  xtal::fullGc();
  return xtal::liveObjectCount();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xtal::Setting setting = xtal::defaultSetting();
  // Scripts print nothing and load nothing from disk.
  setting.streams.writeOut = [](const char*, size_t) {};
  setting.streams.writeErr = [](const char*, size_t) {};
  setting.streams.flushOut = [] {};
  setting.filesystem.readFile = [](const std::string&, std::string&) { return false; };
  // Nor read stdin or touch files through streams: empty hooks refuse.
  setting.streams.readIn = nullptr;
  setting.filesystem.openFile = nullptr;
  setting.filesystem.listEntries = nullptr;
  setting.filesystem.isDirectory = nullptr;
  xtal::initialize(setting);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t first = compileRound(bytes);
#ifndef BRISEN_FUZZ_RUN_SCRIPTS
  // A run may legitimately leave objects behind (members defined on lib);
  // a compile alone may not.
  const size_t second = compileRound(bytes);
  if (second > first) {
    std::fprintf(stderr, "live objects grew from %zu to %zu on compiling the same input again\n", first,
                 second);
    std::abort();
  }
#else
  (void)first;
#endif
  return 0;
}
