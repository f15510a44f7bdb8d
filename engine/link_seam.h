// The narrow seam through which the input update reaches the network link's
// lock-step key exchange. The network subsystem installs a provider; until it
// does, there is no link (keySync false, playerIndex -1): the update never
// synchronises and reads local input.
//
// Each operation is one locked step on the link's side (its linkLock); the
// input update never holds the lock across a sleep or message processing,
// because it only ever calls these one at a time.
#pragma once

#include <cstdint>

class IKeyLink {
 public:
  virtual ~IKeyLink() = default;

  // keySync: the link exchanges input words with a peer.
  virtual bool keySync() = 0;
  // The local player's index in the linked game, -1 when there is no peer
  // (never connected, or the link dropped).
  virtual int32_t playerIndex() = 0;
  // One locked step: when keySync is true and playerIndex is not -1, store
  // word as `local` of the frame slot (keyPos + 3) mod 8, send it to the peer
  // for that slot (CP2P::sendKey) and answer true. Otherwise do nothing and
  // answer false, so the caller reads local input for this frame.
  virtual bool sendKey(uint32_t word) = 0;
  // One locked try (CP2P::getKey): when both words of the current frame slot
  // are there, fill local (the own word stored three frames earlier) and
  // remote (the peer's word), advance the slot and answer true.
  virtual bool getKey(uint32_t& local, uint32_t& remote) = 0;
};

// The link as seen when no network subsystem is installed: never
// synchronising, no player index.
class CNoKeyLink final : public IKeyLink {
 public:
  bool keySync() override { return false; }
  int32_t playerIndex() override { return -1; }
  bool sendKey(uint32_t) override { return false; }
  bool getKey(uint32_t&, uint32_t&) override { return false; }
};

// Returns the link, creating it on its first call (so the link's threads run
// from the first frame on).
using keyLinkProvider = IKeyLink* (*)();

inline keyLinkProvider& installedKeyLinkProvider() {
  static keyLinkProvider provider = nullptr;
  return provider;
}

// Installed by the network subsystem; null uninstalls it.
inline void setKeyLinkProvider(keyLinkProvider provider) { installedKeyLinkProvider() = provider; }

// The installed provider's link (created by this call if it does not exist
// yet), or the link-less stand-in when no provider is installed or it
// gives none.
inline IKeyLink& currentKeyLink() {
  static CNoKeyLink none;
  keyLinkProvider provider = installedKeyLinkProvider();
  IKeyLink* link = provider ? provider() : nullptr;
  return link ? *link : none;
}
