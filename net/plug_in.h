// The network link's plug into the engine: plugInNetwork fills the
// extension's key link (the link as the input update sees it, created by its
// first call) and the script registry rows "CP2P" and "getNetworkManager".
#pragma once

struct engineExtension;
class IKeyLink;

void plugInNetwork(engineExtension& extension);

// The key link that plugInNetwork installs: the process's link (created by
// the first call) seen through the input update's interface. Each call also
// hands the scene manager to the link's notifications and releases the
// script values that network threads left behind; the input update calls it
// once per frame on the main thread.
IKeyLink* networkKeyLink();
