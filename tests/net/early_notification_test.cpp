// A script may open the link before start-up has made the scene manager (in
// "data/system/global.xtal"). What the link posts before the scene manager is
// handed to it waits, and runs at the first scene update after the first
// input update hands it over. (Its own executable: the hand-over happens
// once per process.)
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

TEST(EarlyNotification, WaitsForTheSceneManagerAndThenRuns) {
  startEngine(false);
  scriptLog handlers;
  CP2P& link = getNetworkManager();
  link.startAccept(0, handlers("onAccept"));
  link.connect("127.0.0.1", unusedPort(), handlers("onConnect"));  // replaces the accept's socket
  rawPeer peer;
  ASSERT_TRUE(peer.connectTo(link.listeningPort()));
  EXPECT_TRUE(peer.closedByOtherSide());  // refused: a connect replaced its socket
  // Both results are posted now; the scene manager exists but is not the
  // link's yet, so its updates run nothing.
  for (int i = 0; i < 50; ++i) {
    getSceneManager().update();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(handlers.events().empty());

  networkKeyLink();  // what the first input update does
  getSceneManager().update();
  strings events = handlers.events();
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (strings{"accept false", "connect false"}));
}

}  // namespace
}  // namespace nettest
