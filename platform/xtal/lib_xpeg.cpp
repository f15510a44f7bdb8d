// lib_xpeg.cpp - xpeg patterns and the pattern methods of String.
#include "lib.h"

namespace xtal::detail {

void bindPatterns(VM& vm) { (void)vm; }

}  // namespace xtal::detail
