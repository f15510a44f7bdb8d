// The script class CRandom.
#include "engine/binding.h"
#include "engine/random.h"

void CRandom::bind(xtal::Value cls) {
  binding::method<&CRandom::SetSeed>(cls, "SetSeed");
  binding::method<&CRandom::Get>(cls, "Get");
}
