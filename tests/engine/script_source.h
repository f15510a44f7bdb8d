// Scripts run from memory through the engine's script host, and the pending
// error they leave, for the engine tests.
#pragma once

#include <string>

#include "engine/globals.h"
#include "engine/script_host.h"
#include "platform/xtal/xtal.h"

namespace shelltest {

// Runs `source` as a script from memory (its top level), leaving errors
// pending; returns the code object.
inline xtal::Handle runSource(const std::string& source) {
  getScriptHost();
  xtal::Handle code = xtal::compile(source, "test");
  if (xtal::isCode(code)) xtal::runTopLevel(code);
  return code;
}

// The text of a pending error, or "" when none (and clears it).
inline std::string takeErrorText() {
  getScriptHost();  // the runtime exists from the host's creation on
  xtal::Handle error = xtal::takePendingException();
  return error->isUndefined() ? std::string() : xtal::exceptionText(error);
}

}  // namespace shelltest
