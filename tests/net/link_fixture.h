// Shared by the link tests: the script runtime with the engine's classes and
// the link registered, handler functions written in Xtal that log what they
// are called with, and scene updates that run the link's notifications.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/scene_manager.h"
#include "engine/script_api.h"
#include "engine/script_host.h"
#include "net/p2p.h"
#include "net/plug_in.h"
#include "tests/net/raw_peer.h"

namespace nettest {

// The engine as the executable sets it up, once per process. With
// `attach`, notifications go to the scene manager from now on (as after the
// first input update); without it they wait.
inline void startEngine(bool attach = true) {
  static const bool registered = [] {
    getScriptHost();
    plugInNetwork(extension());
    registerScriptClasses();
    return true;
  }();
  (void)registered;
  if (attach) networkKeyLink();
}

// Handlers that log each call into the script array `events`.
inline constexpr const char* kHandlers = R"(
events: [];
fun onAccept(ok) { events.push_back("accept " ~ ok.to_s); }
fun onAccept2(ok) { events.push_back("accept2 " ~ ok.to_s); }
fun onConnect(ok) { events.push_back("connect " ~ ok.to_s); }
fun onText(text) { events.push_back("text [" ~ text ~ "]"); }
fun onOther(text) { events.push_back("other [" ~ text ~ "]"); }
)";

class scriptLog {
 public:
  explicit scriptLog(const std::string& source = kHandlers) {
    code_ = xtal::compile(source, "handlers");
    EXPECT_TRUE(xtal::isCode(code_));
    xtal::runTopLevel(code_);
  }
  scriptFunction operator()(const char* name) const { return scriptFunction{xtal::member(code_, name)}; }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    const xtal::Value list = xtal::member(code_, "events");
    for (std::size_t i = 0; i < xtal::arraySize(list); ++i) out.emplace_back(xtal::stringView(xtal::arrayAt(list, i)));
    return out;
  }
  xtal::Value code() const { return code_.get(); }

 private:
  xtal::Handle code_;
};

using strings = std::vector<std::string>;

// One frame's scene update: the notifications posted so far run.
inline void frame() { getSceneManager().update(); }

// Runs frames until `done` holds, for at most ten seconds (a deadline for
// events that arrive from other threads, not a timing check).
template <class P>
bool within(P done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < deadline) {
    frame();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Frames for a while, for checks that something does not happen.
inline void framesFor(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Constructed before the fixture's script values, which need the runtime.
struct engineStarted {
  engineStarted() { startEngine(); }
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    getSceneManager().clearSlot();
    xtal::takePendingException();
  }
  void TearDown() override {
    EXPECT_TRUE(xtal::takePendingException()->isUndefined()) << "a script error was left pending";
  }

  // `link` listens on an ephemeral port and `peer` connects: linked as
  // player 0, with the accept handler's call consumed.
  void acceptPeer(CP2P& link, rawPeer& peer) {
    link.startAccept(0, handlers("onAccept"));
    const uint16_t port = link.listeningPort();
    ASSERT_NE(port, 0);
    const std::size_t before = handlers.events().size();
    ASSERT_TRUE(peer.connectTo(port));
    ASSERT_TRUE(within([&] { return handlers.events().size() > before; }));
    ASSERT_EQ(handlers.events().back(), "accept true");
    ASSERT_TRUE(link.isConnection());
  }

  // `link` connects to `peer`, which listens on an ephemeral port: linked
  // as player 1, with the connect handler's call consumed.
  void connectToPeer(CP2P& link, rawPeer& peer) {
    const std::size_t before = handlers.events().size();
    link.connect("127.0.0.1", peer.listen(), handlers("onConnect"));
    ASSERT_TRUE(peer.acceptOne());
    ASSERT_TRUE(within([&] { return handlers.events().size() > before; }));
    ASSERT_EQ(handlers.events().back(), "connect true");
  }

  // Two links of this process joined: `zero` accepts, `one` connects.
  void joinLinks(CP2P& zero, CP2P& one) {
    zero.startAccept(0, handlers("onAccept"));
    one.connect("127.0.0.1", zero.listeningPort(), handlers("onConnect"));
    ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
    ASSERT_TRUE(zero.isConnection() && one.isConnection());
  }

  // Joined and synchronised, `zero` having started it.
  void synchroniseLinks(CP2P& zero, CP2P& one) {
    joinLinks(zero, one);
    zero.startKeySync();
    ASSERT_TRUE(within([&] { return zero.isKeySync() == 0 && one.isKeySync() == 1; }));
  }

  // A thread playing `link`'s frames as fast as its peer lets it, word
  // `base` + frame, until `stop` (or the link stops synchronising).
  static std::thread playFrames(CP2P& link, const std::atomic<bool>& stop, int32_t base) {
    return std::thread([&link, &stop, base] {
      for (int32_t frame = 0; !stop; ++frame) {
        if (!link.sendOwnKey(base + frame)) return;
        int32_t pair[2];
        while (!link.getKey(pair) && !stop) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }

  // The peer's "start_sync" comes back as "ok_sync": every line the peer
  // sent before it has been handled (and any text in it posted).
  static void roundTrip(rawPeer& peer) {
    ASSERT_TRUE(peer.send("start_sync\n"));
    for (;;) {
      auto line = peer.readLine();
      ASSERT_TRUE(line) << "no ok_sync came back";
      if (*line == "ok_sync") return;
    }
  }

  engineStarted started;
  scriptLog handlers;
};

}  // namespace nettest
