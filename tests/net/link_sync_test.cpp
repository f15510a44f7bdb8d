// Lock-step synchronisation against a peer written in the test: the reset
// and its "ok_sync" reply, the initiator waiting for that reply, key lines
// sent and received, queued key lines discarded by a reset, stopping, and
// the state after a drop.
#include <gtest/gtest.h>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

class LinkSync : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    acceptPeer(link, peer);
  }
  // One frame of the input update against the link: the own word out, then
  // up to `tries` attempts at the pair.
  bool playFrame(int32_t word, int32_t pair[2], int tries = 2000) {
    if (!link.sendOwnKey(word)) return false;
    for (int i = 0; i < tries; ++i) {
      if (link.getKey(pair)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  CP2P link;
  rawPeer peer;
};

TEST_F(LinkSync, TheReplierResetsRepliesAndSendsEachFramesWordThreeAhead) {
  EXPECT_EQ(link.isKeySync(), -1);
  ASSERT_TRUE(peer.send("start_sync\n"));
  EXPECT_EQ(peer.readLine(), "ok_sync");
  EXPECT_EQ(link.isKeySync(), 0);

  int32_t pair[2];
  for (int frame = 0; frame < 3; ++frame) {
    ASSERT_TRUE(playFrame(0x10 << frame, pair));
    EXPECT_EQ(pair[0], 0);
    EXPECT_EQ(pair[1], 0);
    EXPECT_EQ(peer.readLine(), "k," + std::to_string(0x10 << frame) + "," + std::to_string(frame + 3));
  }
  // Frame 3 waits for the peer's word of slot 3.
  ASSERT_TRUE(link.sendOwnKey(-2147483647 - 1));
  EXPECT_EQ(peer.readLine(), "k,-2147483648,6");
  EXPECT_FALSE(link.getKey(pair));
  ASSERT_TRUE(peer.send("k,5,4\nk,7,3\n"));
  ASSERT_TRUE(within([&] { return link.getKey(pair); }));
  EXPECT_EQ(pair[0], 0x10);
  EXPECT_EQ(pair[1], 7);
  ASSERT_TRUE(playFrame(1, pair));
  EXPECT_EQ(pair[0], 0x20);
  EXPECT_EQ(pair[1], 5);
}

TEST_F(LinkSync, TheInitiatorStartsOnlyWhenOkSyncArrives) {
  link.startKeySync();
  EXPECT_EQ(peer.readLine(), "start_sync");
  framesFor(50);
  EXPECT_EQ(link.isKeySync(), -1);
  EXPECT_FALSE(link.sendOwnKey(1));
  ASSERT_TRUE(peer.send("ok_sync\n"));
  ASSERT_TRUE(within([&] { return link.isKeySync() == 0; }));
  EXPECT_TRUE(peer.quietFor(50));  // the initiator does not answer "ok_sync"
}

// Left open by the design: both sides asking at once. The requests cross;
// each side starts on the peer's request and the answer to its own starts
// nothing more, so both are in the same run.
TEST_F(LinkSync, ARequestCrossingThePeersStartsOnTheirsAndSkipsTheAnswer) {
  link.startKeySync();
  EXPECT_EQ(peer.readLine(), "start_sync");
  ASSERT_TRUE(peer.send("start_sync\n"));  // the peer's own request, crossing ours
  EXPECT_EQ(peer.readLine(), "ok_sync");
  EXPECT_EQ(link.isKeySync(), 0);
  int32_t pair[2];
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(playFrame(frame + 1, pair));
  ASSERT_TRUE(peer.send("ok_sync\nk,9,3\n"));  // the peer's answer to our request, then its first word
  ASSERT_TRUE(playFrame(4, pair));
  EXPECT_EQ(pair[0], 1);
  EXPECT_EQ(pair[1], 9);
  EXPECT_EQ(link.keyPosition(), 4);
}

TEST_F(LinkSync, WithSeveralRequestsOutOnlyTheLastAnswerStarts) {
  link.startKeySync();
  link.startKeySync();
  EXPECT_EQ(peer.readLine(), "start_sync");
  EXPECT_EQ(peer.readLine(), "start_sync");
  link.setRecvHandler(handlers("onText"));
  ASSERT_TRUE(peer.send("ok_sync\ns,first answer handled\n"));
  ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
  EXPECT_EQ(link.isKeySync(), -1);
  ASSERT_TRUE(peer.send("ok_sync\n"));
  ASSERT_TRUE(within([&] { return link.isKeySync() == 0; }));
}

TEST_F(LinkSync, KeyLinesBeforeAResetAreDiscardedAndMalformedOnesIgnored) {
  // Sent while this side does not synchronise: queued, then emptied by the
  // reset that the following "start_sync" makes.
  ASSERT_TRUE(peer.send("k,1,3\nk,2,4\n"));
  ASSERT_TRUE(peer.send("start_sync\n"));
  EXPECT_EQ(peer.readLine(), "ok_sync");
  link.setRecvHandler(handlers("onText"));
  ASSERT_TRUE(peer.send("k,9,8\nk,x,3\nk,9\nK,9,3\nk,9,-1\nk,,3\ns,handled\n"));
  ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
  int32_t pair[2];
  for (int frame = 0; frame < 3; ++frame) ASSERT_TRUE(playFrame(0, pair));
  ASSERT_TRUE(link.sendOwnKey(0));
  EXPECT_FALSE(link.getKey(pair));
  for (int slot = 3; slot < 8; ++slot) EXPECT_EQ(link.keySlot(slot).remote, -1) << slot;
  EXPECT_TRUE(link.isConnection());
}

TEST_F(LinkSync, StopKeySyncSendsNothingAndADropEndsSynchronisation) {
  ASSERT_TRUE(peer.send("start_sync\n"));
  EXPECT_EQ(peer.readLine(), "ok_sync");
  link.stopKeySync();
  EXPECT_EQ(link.isKeySync(), -1);
  EXPECT_FALSE(link.sendOwnKey(1));
  EXPECT_TRUE(link.isConnection());
  EXPECT_TRUE(peer.quietFor(50));

  ASSERT_TRUE(peer.send("ok_sync\n"));
  ASSERT_TRUE(within([&] { return link.isKeySync() == 0; }));
  peer.close();
  ASSERT_TRUE(within([&] { return link.isKeySync() == -1; }));
  EXPECT_FALSE(link.keySyncOn());
  EXPECT_FALSE(link.sendOwnKey(1));
}

}  // namespace
}  // namespace nettest
