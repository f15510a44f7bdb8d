#include "net/notifications.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/scene_manager.h"
#include "net/p2p.h"

namespace {

thread_local bool networkThread = false;

// Namespace-scope and constant-initialised, so they exist before any link
// and outlive every link and the scene manager at exit.
std::mutex deferredLock;
std::vector<xtal::Handle> deferred;
std::atomic<bool> anyDeferred{false};

std::mutex routeLock;
std::atomic<CSceneManager*> route{nullptr};
std::vector<boost::function<void()>> waiting;
bool exitHookRegistered = false;

// Registered when a scene manager is first attached, so it runs before that
// scene manager's exit-time destructor (and before the link's, when the link
// was made later): posts from then on are kept here and never run.
void detachAtExit() {
  std::lock_guard<std::mutex> hold(routeLock);
  route.store(nullptr, std::memory_order_release);
}

}  // namespace

mainThreadValue::~mainThreadValue() {
  if (networkThread) deferRelease(std::move(value_));
}

void markNetworkThread() { networkThread = true; }
bool onNetworkThread() { return networkThread; }

void deferRelease(xtal::Handle&& value) {
  std::lock_guard<std::mutex> hold(deferredLock);
  deferred.push_back(std::move(value));
  anyDeferred.store(true, std::memory_order_release);
}

void releaseDeferredValues() {
  if (!anyDeferred.load(std::memory_order_acquire)) return;
  std::vector<xtal::Handle> releasing;
  {
    std::lock_guard<std::mutex> hold(deferredLock);
    releasing.swap(deferred);
    anyDeferred.store(false, std::memory_order_relaxed);
  }
}

void attachSceneManager(CSceneManager& manager) {
  if (route.load(std::memory_order_acquire) == &manager) return;
  std::lock_guard<std::mutex> hold(routeLock);
  route.store(&manager, std::memory_order_release);
  // Still under the lock: a notification posted meanwhile queues behind these.
  for (boost::function<void()>& work : waiting) manager.postOneShot(std::move(work));
  waiting.clear();
  if (!exitHookRegistered) {
    exitHookRegistered = true;
    std::atexit(&detachAtExit);
  }
}

void postNotification(boost::function<void()> work) {
  std::lock_guard<std::mutex> hold(routeLock);
  if (CSceneManager* manager = route.load(std::memory_order_relaxed)) {
    manager->postOneShot(std::move(work));
  } else {
    waiting.push_back(std::move(work));
  }
}

// ---- the three notifications of the link ------------------------------------

namespace {

void postResult(std::shared_ptr<mainThreadValue> handler, bool succeeded) {
  postNotification([handler = std::move(handler), succeeded] {
    // Taken out, so whichever thread later frees this slot has nothing to
    // release; the handler's result is dropped.
    xtal::Handle function = handler->take();
    xtal::call(function, {xtal::Value::boolean(succeeded)});
  });
}

}  // namespace

void CP2P::notifySuccess(requestHandler handler) { postResult(std::move(handler), true); }

void CP2P::notifyFailure(requestHandler handler) { postResult(std::move(handler), false); }

void CP2P::setRecvHandler(scriptFunction handler) {
  xtal::Handle previous(handler.value);
  {
    std::lock_guard<std::mutex> hold(linkLock_);
    std::swap(recvHandler_, previous);
  }
  // The handler it replaces is released here, with no lock held.
  previous.reset();
  releaseDeferredValues();
}

void CP2P::notifyReceive(std::string_view text) {
  auto received = std::make_shared<const std::string>(text);
  postNotification([this, alive = alive_, received] {
    if (!*alive) return;
    // The handler that is set when the notification runs; a text that finds
    // none is dropped.
    xtal::Handle handler;
    {
      std::lock_guard<std::mutex> hold(linkLock_);
      handler = recvHandler_;
    }
    if (handler->isUndefined()) return;
    xtal::Handle argument = xtal::str(*received);
    xtal::call(handler, {argument.get()});
  });
}
