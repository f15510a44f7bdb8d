// The script class CBGM.
#include "engine/bgm.h"
#include "engine/binding.h"

// Parameter classes follow from the member signatures, so setVolume declares one Int.
void CBGM::bind(xtal::Value cls) {
  binding::method<&CBGM::play>(cls, "play");
  binding::method<&CBGM::stop>(cls, "stop");
  binding::method<&CBGM::setVolume>(cls, "setVolume");
}
