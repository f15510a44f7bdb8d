// The script runtime and the class object of one engine class, for tests of
// a class's script interface (its bind function's methods).
#pragma once

#include "engine/binding.h"
#include "platform/xtal/xtal.h"

namespace script_class {

// Initialises the runtime once per process and makes the class object of T,
// which runs T's bind function. False when the class object could not be made.
template <class T>
bool ready() {
  static const bool made = [] {
    if (!xtal::isInitialized()) xtal::initialize();
    return !xtal::classOf(classSymbol<T>()).isUndefined();
  }();
  return made;
}

}  // namespace script_class
