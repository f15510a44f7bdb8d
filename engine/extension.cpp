// The process's one engineExtension (engine/extension.h).
#include "engine/extension.h"

#include <type_traits>

// Trivially destructible, so no exit-time destructor is registered for it:
// exit-time code (the teardown of the engine-wide objects) may still read it.
static_assert(std::is_trivially_destructible_v<engineExtension>);

engineExtension& extension() {
  static engineExtension theExtension;
  return theExtension;
}
