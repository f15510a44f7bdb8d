// The engine's executable (app/main.cpp) with one addition, for the
// end-to-end test of two linked engines: the pair of input words of every
// synchronised frame, exactly as the input update pushes them into the two
// players' histories, is printed on standard output as
//
//   sync N: WORD0 WORD1
//
// (N counting the synchronised frames from 0), so that the outputs of the
// two processes can be compared frame by frame. No script method reads the
// input histories, so the words are taken where they leave the link.
#include <cstdio>

#include "actor/plug_in.h"
#include "engine/extension.h"
#include "engine/main_loop.h"
#include "map/plug_in.h"
#include "net/plug_in.h"

namespace {

class printingKeyLink final : public IKeyLink {
 public:
  IKeyLink* link = nullptr;

  bool keySync() override { return link->keySync(); }
  int32_t playerIndex() override { return link->playerIndex(); }
  bool sendKey(uint32_t word) override { return link->sendKey(word); }
  bool getKey(uint32_t& local, uint32_t& remote) override {
    // Read before the pair, as the input update does.
    const int32_t player = link->playerIndex();
    if (!link->getKey(local, remote)) return false;
    const uint32_t word0 = player == 0 ? local : remote;
    const uint32_t word1 = player == 0 ? remote : local;
    std::printf("sync %lu: %u %u\n", frames++, word0, word1);
    std::fflush(stdout);
    return true;
  }

 private:
  unsigned long frames = 0;
};

IKeyLink* printingLink() {
  static printingKeyLink tap;
  tap.link = networkKeyLink();
  return &tap;
}

}  // namespace

int main() {
  engineExtension& plugged = extension();
  plugInActors(plugged);
  plugInMaps(plugged);
  plugInNetwork(plugged);
  plugged.keyLink = &printingLink;
  runEngine();
}
