// The script class CInput.
#include "engine/binding.h"
#include "engine/input.h"

void CInput::bind(xtal::Value cls) {
  // The returned value is kept because the next call attaches the pad_only name and its false to
  // it.
  const xtal::Value single = binding::method<&CInput::getInputSingle>(cls, "getInputSingle");
  binding::named(single, "pad_only", xtal::Value::boolean(false));
  binding::method<&CInput::setKeyConfig>(cls, "setKeyConfig");
}
