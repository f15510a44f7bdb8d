// lib_class.cpp - Class reflection and overwrite, Set, debug hooks and other library members.
#include "lib.h"

namespace xtal::detail {

void bindClassLibrary(VM& vm) { (void)vm; }

void VM::fireDebugHook(DebugEvent e, Value payload) { (void)e; (void)payload; }

}  // namespace xtal::detail
