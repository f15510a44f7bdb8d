// The script runtime and the class object of one engine class, for tests of
// a class's script interface (its bind function's methods), and calls of its
// methods from C++ as a script makes them.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string_view>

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

// The script's reference to `object` (its class made ready first).
template <class T>
xtal::Value reference(T& object) {
  EXPECT_TRUE(ready<T>());
  return binding::reference(&object);
}

// Calls the method `name` of `self` with positional and named arguments.
inline xtal::Handle call(xtal::Value self, std::string_view name, std::initializer_list<xtal::Value> args = {},
                         std::initializer_list<xtal::NamedArg> named = {}) {
  return xtal::callMethod(self, name, std::span<const xtal::Value>(args.begin(), args.size()),
                          std::span<const xtal::NamedArg>(named.begin(), named.size()));
}

}  // namespace script_class
