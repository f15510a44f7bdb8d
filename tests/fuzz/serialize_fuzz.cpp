// Fuzz target: Stream deserialize over arbitrary bytes.
//
// Each input is read by StringStream(bytes).deserialize with a serializable
// class registered in lib, so that named objects, instances and
// serial_load run too. Any outcome but a value or a pending script error
// (a crash, a sanitizer report, a hang, a huge allocation) is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/xtal/xtal.h"
#include "tests/fuzz/sealed_setting.h"

namespace {

xtal::Handle g_deserialize;

const char* kHelper =
    "class Box{\n"
    "  _v; _w: 0;\n"
    "  serial_save(){ return [_v, _w]; }\n"
    "  serial_load(v){ _v = v; if(v.class === Array && v.size > 1){ _w = v[1]; } }\n"
    "}\n"
    "lib::Box: Box;\n"
    "fun de(bytes){ return StringStream(bytes).deserialize; }\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  xtal::initialize(sealedSetting());
  xtal::Handle code = xtal::compile(kHelper, "serialize_fuzz");
  if (!xtal::isCode(code)) std::abort();
  xtal::runTopLevel(code);
  if (xtal::hasPendingException()) std::abort();
  g_deserialize = xtal::member(code, "de");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    xtal::Handle bytes = xtal::str(std::string_view(reinterpret_cast<const char*>(data), size));
    xtal::Handle r = xtal::call(g_deserialize, {bytes.get()});
    (void)xtal::takePendingException();
  }
  xtal::gc();
  return 0;
}
