// The process entry: lets every subsystem above the engine fill its part of
// the engine's extension, then hands over to the engine's start-up road,
// which never returns (the process always ends through exit). No argument is
// read.
#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/main_loop.h"
#include "map/plug_in.h"
#include "net/plug_in.h"

int main() {
  engineExtension& plugged = extension();
  plugInActors(plugged);
  plugInMaps(plugged);
  plugInNetwork(plugged);
  runEngine();
}
