// Soak harness of the network link: one engine side, run as a process of its
// own (soak.sh starts two). It links with the other side over 127.0.0.1
// (ROLE "listen" or "connect", on PORT), synchronises, and then plays frames
// at 60 per second through the engine's own input update (headless kit) for
// SECONDS. Two figures per frame:
//
// - the stall: how long the input update took, which includes any wait for
//   the peer's word and any time the system did not run the process;
// - the wait: how long the update waited for the peer's word, from its first
//   try at the pair that found none to the one that found it (0 when the
//   first found it), through a key link that times the engine's own.
//
// At the end it prints the number of frames, the worst stall and wait, the
// mean stall, how many frames stalled or waited more than 5 ms, and how late
// the process itself woke at worst; it exits with status 1 if the link
// dropped early.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/extension.h"
#include "engine/globals.h"
#include "engine/input.h"
#include "engine/scene_manager.h"
#include "engine/script_host.h"
#include "net/p2p.h"
#include "net/plug_in.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The engine's key link, timing the wait for each frame's pair.
class timingKeyLink final : public IKeyLink {
 public:
  IKeyLink* link = nullptr;
  double lastWait = 0;

  bool keySync() override { return link->keySync(); }
  int32_t playerIndex() override { return link->playerIndex(); }
  bool sendKey(uint32_t word) override {
    waiting_ = false;
    lastWait = 0;
    return link->sendKey(word);
  }
  bool getKey(uint32_t& local, uint32_t& remote) override {
    const bool got = link->getKey(local, remote);
    const auto now = clock_type::now();
    if (!got && !waiting_) {
      waiting_ = true;
      since_ = now;
    }
    if (got && waiting_) lastWait = std::chrono::duration<double>(now - since_).count();
    return got;
  }

 private:
  bool waiting_ = false;
  clock_type::time_point since_;
};

timingKeyLink timing;

IKeyLink* timedKeyLink() {
  timing.link = networkKeyLink();
  return &timing;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: net_soak listen|connect PORT SECONDS\n");
    return 2;
  }
  const std::string role = argv[1];
  const int port = std::atoi(argv[2]);
  const double seconds = std::atof(argv[3]);

  kit::headless::install();
  kit::headless::setRecording(false);
  kit::init();
  getScriptHost();
  plugInNetwork(extension());
  extension().keyLink = &timedKeyLink;
  networkKeyLink();  // hands the scene manager over, as the first input update does
  xtal::Handle code = xtal::compile("fun done(ok) {}\n", "soak");
  xtal::runTopLevel(code);
  const scriptFunction done{xtal::member(code, "done")};

  CP2P& link = getNetworkManager();
  const auto deadline = clock_type::now() + std::chrono::seconds(30);
  if (role == "listen") {
    link.startAccept(port, done);
  }
  while (link.isKeySync() == -1) {
    if (clock_type::now() > deadline) {
      std::fprintf(stderr, "%s: no synchronised link within 30 s\n", role.c_str());
      return 1;
    }
    if (role == "connect" && !link.isConnection()) link.connect("127.0.0.1", port, done);
    if (role == "listen" && link.isConnection()) link.startKeySync();
    for (int i = 0; i < 100 && link.isKeySync() == -1; ++i) {
      getSceneManager().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  CInput input;
  const auto period = std::chrono::microseconds(16667);
  const long frames = long(seconds * 60);
  double worst = 0, total = 0, worstLate = 0, worstWait = 0;
  long over5 = 0, waitedOver5 = 0, played = 0;
  const bool verbose = std::getenv("SOAK_VERBOSE") != nullptr;
  auto tick = clock_type::now();
  for (long frame = 0; frame < frames; ++frame) {
    kit::headless::setPad(1, (frame / 7) % 2 ? 0x10 : 0);
    const auto start = clock_type::now();
    input.update();
    const double stall = std::chrono::duration<double>(clock_type::now() - start).count();
    if (!link.isConnection()) break;
    ++played;
    worst = std::max(worst, stall);
    total += stall;
    worstWait = std::max(worstWait, timing.lastWait);
    if (timing.lastWait > 0.005) ++waitedOver5;
    if (stall > 0.005) {
      ++over5;
      if (verbose)
        std::fprintf(stderr, "%s: frame %ld stalled %.3f ms (waited %.3f ms for the peer)\n", role.c_str(), frame,
                     stall * 1e3, timing.lastWait * 1e3);
    }
    getSceneManager().update();
    tick += period;
    std::this_thread::sleep_until(tick);
    // How late the process woke for its next frame: a side that wakes more
    // than three frames late makes its peer wait.
    const double late = std::chrono::duration<double>(clock_type::now() - tick).count();
    worstLate = std::max(worstLate, late);
    if (verbose && late > 0.005)
      std::fprintf(stderr, "%s: frame %ld woke %.3f ms late\n", role.c_str(), frame + 1, late * 1e3);
  }
  std::printf(
      "%s: %ld frames; worst stall %.3f ms, mean %.3f ms, %ld frames over 5 ms; worst wait for the peer %.3f ms, "
      "%ld frames over 5 ms; woke up to %.3f ms late\n",
      role.c_str(), played, worst * 1e3, total / double(std::max(played, 1L)) * 1e3, over5, worstWait * 1e3,
      waitedOver5, worstLate * 1e3);
  std::fflush(stdout);
  // The listener ends first; the connecting side's last frames may find the
  // link gone, which is how it learns the run is over.
  return played + 5 >= frames ? 0 : 1;
}
