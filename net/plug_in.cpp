#include "net/plug_in.h"

#include "engine/binding.h"
#include "engine/extension.h"
#include "engine/globals.h"
#include "net/notifications.h"
#include "net/p2p.h"

namespace {

// Each operation is one locked step of the link.
class p2pKeyLink final : public IKeyLink {
 public:
  bool keySync() override { return getNetworkManager().keySyncOn(); }
  int32_t playerIndex() override { return getNetworkManager().currentPlayerIndex(); }
  bool sendKey(uint32_t word) override { return getNetworkManager().sendOwnKey(int32_t(word)); }
  bool getKey(uint32_t& local, uint32_t& remote) override {
    int32_t pair[2];
    if (!getNetworkManager().getKey(pair)) return false;
    local = uint32_t(pair[0]);
    remote = uint32_t(pair[1]);
    return true;
  }
};

p2pKeyLink keyLinkView;

}  // namespace

IKeyLink* networkKeyLink() {
  getNetworkManager();
  // Start-up makes the scene manager before the first frame, so by the first
  // input update it exists and is handed over here, on the main thread.
  attachSceneManager(getSceneManager());
  releaseDeferredValues();
  return &keyLinkView;
}

void plugInNetwork(engineExtension& extension) {
  extension.keyLink = &networkKeyLink;
  extension.networkClass = &classSymbol<CP2P>();
  extension.getNetworkManager = &getNetworkManagerEntry;
}
