// The network link over 127.0.0.1.
//
// - BM_RawRoundTrip: a line to a plain echo thread and back, both ends raw
//   sockets: what loopback itself costs.
// - BM_LinkLineRoundTrip: a peer's "start_sync" and the link's "ok_sync"
//   reply: one round trip through the link's read strand, its parser, its
//   lock and its write strand.
// - BM_SynchronisedFrame/paced: two links of this process in lock-step, each
//   side a thread playing frames at 60 per second as the input update does
//   (own word out, then a polling wait with 1 ms sleeps); the time measured
//   is each frame's wait for the peer's word. With the words sent three
//   frames ahead it should be close to nothing, and never more than one
//   round trip.
// - BM_SynchronisedFrame/unpaced: the same without pacing and with a busy
//   poll: frames then go as fast as the round trip lets them (three frames
//   per round trip).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/globals.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"
#include "net/notifications.h"
#include "net/p2p.h"
#include "tests/net/raw_peer.h"

namespace {

using clock_type = std::chrono::steady_clock;

xtal::Handle& handlerCode() {
  static xtal::Handle code = [] {
    getScriptHost();
    attachSceneManager(getSceneManager());
    xtal::Handle c = xtal::compile("fun done(ok) {}\n", "bench");
    xtal::runTopLevel(c);
    return c;
  }();
  return code;
}

scriptFunction done() { return scriptFunction{xtal::member(handlerCode(), "done")}; }

template <class P>
bool pumpUntil(P ready) {
  const auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (clock_type::now() < deadline) {
    getSceneManager().update();
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

void BM_RawRoundTrip(benchmark::State& state) {
  nettest::rawPeer server, client;
  const uint16_t port = server.listen();
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    if (!server.acceptOne()) return;
    while (!stop) {
      auto line = server.readLine(200);
      if (line) server.send(*line + "\n");
    }
  });
  client.connectTo(port);
  for (auto _ : state) {
    client.send("ping\n");
    benchmark::DoNotOptimize(client.readLine());
  }
  stop = true;
  echo.join();
}
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

void BM_LinkLineRoundTrip(benchmark::State& state) {
  CP2P link;
  link.startAccept(0, done());
  nettest::rawPeer peer;
  if (!peer.connectTo(link.listeningPort()) || !pumpUntil([&] { return link.isConnection(); })) {
    state.SkipWithError("no link");
    return;
  }
  for (auto _ : state) {
    peer.send("start_sync\n");
    if (peer.readLine() != "ok_sync") {
      state.SkipWithError("no reply");
      break;
    }
  }
}
BENCHMARK(BM_LinkLineRoundTrip)->UseRealTime();

// One side's frames from `start` on; returns the wait of each frame for its
// pair.
std::vector<double> playFrames(CP2P& link, int frames, bool paced, int32_t tag, clock_type::time_point start) {
  std::vector<double> waits;
  waits.reserve(std::size_t(frames));
  auto tick = start;
  std::this_thread::sleep_until(start);
  for (int32_t frame = 0; frame < frames; ++frame) {
    if (paced) {
      tick += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(tick);
    }
    if (!link.sendOwnKey(tag | frame)) break;
    const auto waitStart = clock_type::now();
    int32_t pair[2];
    while (!link.getKey(pair)) {
      if (link.currentPlayerIndex() == -1) return waits;
      if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waits.push_back(std::chrono::duration<double>(clock_type::now() - waitStart).count());
  }
  return waits;
}

void BM_SynchronisedFrame(benchmark::State& state) {
  const bool paced = state.range(0) != 0;
  const int frames = paced ? 300 : 20000;
  CP2P zero, one;
  zero.startAccept(0, done());
  one.connect("127.0.0.1", zero.listeningPort(), done());
  if (pumpUntil([&] { return zero.isConnection() && one.isConnection(); })) zero.startKeySync();
  if (!pumpUntil([&] { return zero.isKeySync() == 0 && one.isKeySync() == 1; })) {
    state.SkipWithError("no synchronisation");
    return;
  }
  std::vector<double> waits;
  double elapsed = 0;
  for (auto _ : state) {
    // Both sides start their frame clocks at the same moment, as two
    // engines paced by their displays would run.
    const auto start = clock_type::now() + std::chrono::milliseconds(50);
    std::thread peer([&] { playFrames(one, frames + 3, paced, 0x20000, start); });
    waits = playFrames(zero, frames, paced, 0x10000, start);
    elapsed = std::chrono::duration<double>(clock_type::now() - start).count();
    peer.join();
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    double total = 0;
    for (double w : waits) total += w;
    const double mean = total / double(std::max<std::size_t>(waits.size(), 1));
    state.SetIterationTime(paced ? mean : elapsed / frames);
    if (!sorted.empty()) {
      state.counters["mean_wait_us"] = mean * 1e6;
      state.counters["p99_wait_ms"] = sorted[sorted.size() * 99 / 100] * 1e3;
      state.counters["worst_wait_ms"] = sorted.back() * 1e3;
    }
  }
  state.SetLabel(paced ? "paced at 60 Hz: time = mean wait per frame" : "unpaced: time = one frame");
}
BENCHMARK(BM_SynchronisedFrame)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
