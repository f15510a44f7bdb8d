// CP2P's side of lock-step key synchronisation: the switches the scripts
// use, the reset that a "start_sync" or "ok_sync" line makes, and the two
// locked steps of the input update's exchange.
#include <string>

#include "net/line_format.h"
#include "net/link_socket.h"
#include "net/p2p.h"

void CP2P::resetKeySyncLocked() {
  keySync_ = true;
  ++syncRuns_;
  // Only what was queued before the triggering line is discarded: the bytes
  // behind it in the receive buffer are lines the peer sent after its own
  // reset, and a lost key line would stall both sides.
  keys_.reset();
}

void CP2P::sendKeyLocked(int32_t keys, int32_t slot) {
  // Sixteen bytes at most; the string keeps its capacity between frames.
  thread_local std::string line;
  line.clear();
  lineProtocol::writeKeyLine(line, keys, slot);
  sendLocked(line);
}

void CP2P::startKeySync() {
  std::lock_guard<std::mutex> hold(linkLock_);
  // Restarting while synchronised: this side stops sending the old run's key
  // lines first, so none of them follows "start_sync" on the wire and lands
  // in a slot of the new run on the peer's side. It plays local input until
  // the peer's "ok_sync" starts the new run, exactly as at a first start.
  keySync_ = false;
  if (!socket_ || playerIndex_ == -1) return;
  ++syncRequests_;
  sendLocked(lineProtocol::kStartSyncLine);
}

void CP2P::stopKeySync() {
  std::lock_guard<std::mutex> hold(linkLock_);
  keySync_ = false;
}

int32_t CP2P::isKeySync() {
  std::lock_guard<std::mutex> hold(linkLock_);
  return keySync_ ? playerIndex_ : -1;
}

bool CP2P::keySyncOn() {
  std::lock_guard<std::mutex> hold(linkLock_);
  return keySync_;
}

bool CP2P::sendOwnKey(int32_t word) {
  std::lock_guard<std::mutex> hold(linkLock_);
  if (!keySync_ || playerIndex_ == -1) return false;
  sendKeyLocked(word, keys_.storeLocal(word));
  framePending_ = true;
  frameWord_ = word;
  frameRun_ = syncRuns_;
  return true;
}

bool CP2P::getKey(int32_t out[2]) {
  std::lock_guard<std::mutex> hold(linkLock_);
  // A reset (the peer restarting synchronisation) that came after this
  // frame sent its word: the frame becomes the first of the new run, so its
  // word is stored and sent again for the new run's slot three frames ahead.
  // Without this the peer would never get a word for that slot and both
  // sides would wait until the link drops.
  if (framePending_ && frameRun_ != syncRuns_ && keySync_ && playerIndex_ != -1) {
    frameRun_ = syncRuns_;
    sendKeyLocked(frameWord_, keys_.storeLocal(frameWord_));
  }
  if (!keys_.getKey(out)) return false;
  framePending_ = false;
  return true;
}

int32_t CP2P::keyPosition() {
  std::lock_guard<std::mutex> hold(linkLock_);
  return keys_.position();
}

CP2P::keyEntry CP2P::keySlot(int slot) {
  std::lock_guard<std::mutex> hold(linkLock_);
  return keys_.entry(slot);
}
