// lib_stream.cpp - streams, the file system and object serialization.
#include "lib.h"

namespace xtal::detail {

void bindStreams(VM& vm) { (void)vm; }

}  // namespace xtal::detail
