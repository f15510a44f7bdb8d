// The process entry: plugs the network link in, then hands over to the
// engine's start-up road, which never returns (the process always ends
// through exit). No argument is read.
#include "app/network_hooks.h"
#include "engine/extension.h"
#include "engine/main_loop.h"
#include "net/plug_in.h"

int main() {
  engineExtension plugged;
  plugInNetwork(plugged);
  installNetworkHooks(plugged.keyLink, plugged.networkClass, plugged.getNetworkManager);
  runEngine();
}
