// Setting up, replacing and dropping links on 127.0.0.1: accepting and
// connecting, listeners replaced or stopped, connects that find nobody,
// addresses of the wrong form, and drops from either side.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

// With no peer, the key send reports false and the other calls must return without effect; -1
// stands for both "not synchronised" and "no player".
TEST_F(LinkTest, AFreshLinkHasNoPeerAndSendsNothing) {
  CP2P link;
  EXPECT_FALSE(link.isConnection());
  EXPECT_EQ(link.isKeySync(), -1);
  EXPECT_EQ(link.currentPlayerIndex(), -1);
  EXPECT_FALSE(link.sendOwnKey(0x10));
  link.sendString("nobody hears this");
  link.startKeySync();
  link.stopKeySync();
  link.disconnect();
  EXPECT_FALSE(link.isConnection());
}

TEST_F(LinkTest, AcceptingLinksOnePeerAsPlayerZeroAndClosesTheListener) {
  CP2P link;
  rawPeer peer;
  acceptPeer(link, peer);
  EXPECT_EQ(link.currentPlayerIndex(), 0);
  EXPECT_EQ(link.isKeySync(), -1);
  // A port of 0 shows that the listener has closed; the 50 ms of frames after it would expose a
  // second handler call.
  ASSERT_TRUE(within([&] { return link.listeningPort() == 0; }));
  framesFor(50);
  EXPECT_EQ(handlers.events(), (strings{"accept true"}));
}

// The port is read before anyone connects, because it becomes 0 once the listener closes.
TEST_F(LinkTest, ASecondPeerFindsNoListenerOnceOneIsAccepted) {
  CP2P link;
  link.startAccept(0, handlers("onAccept"));
  const uint16_t port = link.listeningPort();
  rawPeer peer, second;
  ASSERT_TRUE(peer.connectTo(port));
  // The second attempt has to wait for this, or it could still reach the open listener and
  // succeed.
  ASSERT_TRUE(within([&] { return link.listeningPort() == 0; }));
  EXPECT_FALSE(second.connectTo(port));
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"accept true"}; }));
}

// A fixed free port is needed here: with port 0 each startAccept could get a port of its own and
// the two would not compete.
TEST_F(LinkTest, AStartAcceptOnTheSamePortFailsTheFirstWhileTheSecondWaits) {
  CP2P link;
  const uint16_t port = unusedPort();
  link.startAccept(port, handlers("onAccept"));
  link.startAccept(port, handlers("onAccept2"));
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"accept false"}; }));
  rawPeer peer;
  ASSERT_TRUE(peer.connectTo(port));
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"accept false", "accept2 true"}; }));
  // The accept that failed belongs to the replaced listener, so its result must not disturb the
  // link made by the second one.
  EXPECT_EQ(link.currentPlayerIndex(), 0);
}

TEST_F(LinkTest, StopAcceptFailsThePendingAcceptAndClosesThePort) {
  CP2P link;
  link.stopAccept();  // no listener: nothing
  link.startAccept(0, handlers("onAccept"));
  const uint16_t port = link.listeningPort();
  link.stopAccept();
  // Checked without running a frame: the port is given up before stopAccept returns, while the
  // handler's false arrives with a later scene update.
  EXPECT_EQ(link.listeningPort(), 0);
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"accept false"}; }));
  rawPeer peer;
  EXPECT_FALSE(peer.connectTo(port));
  // The handler has already had its result, so stopping again must not add a second "accept
  // false".
  link.stopAccept();
  framesFor(30);
  EXPECT_EQ(handlers.events(), strings{"accept false"});
}

TEST_F(LinkTest, APortThatCannotBeOpenedFailsTheAcceptWithAMessage) {
  rawPeer holder;
  // This peer keeps listening for the whole test, which makes the port unavailable to the link.
  const uint16_t taken = holder.listen();
  CP2P link;
  // The message is written during startAccept itself, so the capture needs to span just that call;
  // the handler's false still comes through the scene update.
  testing::internal::CaptureStderr();
  link.startAccept(taken, handlers("onAccept"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot listen on port " + std::to_string(taken)), std::string::npos) << said;
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"accept false"}; }));
  EXPECT_EQ(link.listeningPort(), 0);
}

// The connecting side is player 1, the counterpart of the accepting side's player 0.
TEST_F(LinkTest, ConnectingLinksAsPlayerOne) {
  rawPeer peer;
  CP2P link;
  connectToPeer(link, peer);
  EXPECT_EQ(link.currentPlayerIndex(), 1);
  EXPECT_TRUE(link.isConnection());
}

TEST_F(LinkTest, ConnectingWhereNobodyListensFails) {
  CP2P link;
  link.connect("127.0.0.1", unusedPort(), handlers("onConnect"));
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"connect false"}; }));
  EXPECT_FALSE(link.isConnection());
  link.connect("::1", unusedPort(), handlers("onConnect"));  // IPv6 literals are addresses too
  // The log keeps the first result, so the second attempt is recognised by the count reaching 2.
  ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
  EXPECT_EQ(handlers.events()[1], "connect false");
}

// Names are not resolved, not even "localhost", and a port inside the address string is refused as
// well. Each refusal prints a message and still gives the handler its false.
TEST_F(LinkTest, OnlyNumericAddressesAreConnectedTo) {
  CP2P link;
  for (const char* address : {"localhost", "", "1.2.3", "127.0.0.1:80", "example.invalid"}) {
    testing::internal::CaptureStderr();
    link.connect(address, 80, handlers("onConnect"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("is not a numeric IPv4 or IPv6 address"), std::string::npos) << address;
  }
  // Five addresses, five results: no refused address may leave its handler uncalled.
  ASSERT_TRUE(within([&] { return handlers.events().size() == 5; }));
  for (const std::string& e : handlers.events()) EXPECT_EQ(e, "connect false");
}

TEST_F(LinkTest, ThePeerClosingDropsTheLinkWithoutANotificationAndEmptiesTheHandler) {
  CP2P link;
  rawPeer peer;
  acceptPeer(link, peer);
  link.setRecvHandler(handlers("onText"));
  peer.close();
  // The close is noticed on another thread, so the state is polled rather than read once.
  ASSERT_TRUE(within([&] { return !link.isConnection(); }));
  EXPECT_EQ(link.isKeySync(), -1);
  EXPECT_EQ(link.currentPlayerIndex(), -1);

  // A new link: the old handler is gone, so this text finds none.
  acceptPeer(link, peer);
  ASSERT_TRUE(peer.send("s,after the drop\n"));
  // The returning "ok_sync" proves that the text line was handled before the frames below run;
  // otherwise an empty log could just mean that it had not arrived yet.
  roundTrip(peer);
  framesFor(20);
  EXPECT_EQ(handlers.events(), (strings{"accept true", "accept true"}));
}

TEST_F(LinkTest, APeerResettingTheConnectionDropsTheLink) {
  CP2P link;
  rawPeer peer;
  acceptPeer(link, peer);
  // An unfinished line is left waiting for its line feed when the reset comes; it must not keep
  // the link alive.
  ASSERT_TRUE(peer.send("k,12"));
  peer.abort();
  ASSERT_TRUE(within([&] { return !link.isConnection(); }));
  EXPECT_EQ(link.isKeySync(), -1);
}

// The first disconnect is seen by the peer as a close; the second finds no socket and must leave
// the same unlinked state.
TEST_F(LinkTest, DisconnectClosesTheSocketAndASecondDisconnectOnlyClearsTheState) {
  CP2P link;
  rawPeer peer;
  acceptPeer(link, peer);
  link.disconnect();
  EXPECT_FALSE(link.isConnection());
  EXPECT_TRUE(peer.closedByOtherSide());
  link.disconnect();
  EXPECT_FALSE(link.isConnection());
  EXPECT_EQ(link.isKeySync(), -1);
}

TEST_F(LinkTest, StartAcceptAndConnectReplaceALiveLink) {
  rawPeer first;
  CP2P link;
  connectToPeer(link, first);
  // Kept for the connect further down, which returns to the same listening socket of this peer.
  const uint16_t port = first.port();

  rawPeer second;
  acceptPeer(link, second);  // startAccept drops the connected link first
  EXPECT_TRUE(first.closedByOtherSide());
  EXPECT_EQ(link.currentPlayerIndex(), 0);

  link.connect("127.0.0.1", port, handlers("onConnect"));
  EXPECT_TRUE(second.closedByOtherSide());
  // Takes the second connection from the listener that is still open; the one accepted earlier was
  // closed when startAccept replaced it.
  ASSERT_TRUE(first.acceptOne());
  ASSERT_TRUE(within([&] { return handlers.events().size() == 3; }));
  // Three attempts give three results: dropping the replaced links adds no event of its own.
  EXPECT_EQ(handlers.events(), (strings{"connect true", "accept true", "connect true"}));
  EXPECT_EQ(link.currentPlayerIndex(), 1);
}

// Left open by the design: a connect while a listener waits takes the
// socket the accept was meant for. A peer that arrives at the listener later
// is refused and the accept's handler gets false; the link made by the
// connect is not disturbed.
TEST_F(LinkTest, APeerArrivingAfterAConnectReplacedTheListenersSocketIsRefused) {
  CP2P link;
  link.startAccept(0, handlers("onAccept"));
  // Read while the listener is waiting, since the late peer needs the number after the connect has
  // gone through.
  const uint16_t listening = link.listeningPort();
  rawPeer target;
  link.connect("127.0.0.1", target.listen(), handlers("onConnect"));
  ASSERT_TRUE(target.acceptOne());
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"connect true"}; }));

  rawPeer late;
  // The connect left the listener open, so the TCP connection itself succeeds and the refusal
  // shows as a close right after it.
  ASSERT_TRUE(late.connectTo(listening));
  EXPECT_TRUE(late.closedByOtherSide());
  ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
  EXPECT_EQ(handlers.events()[1], "accept false");
  EXPECT_EQ(link.currentPlayerIndex(), 1);
  EXPECT_EQ(link.listeningPort(), 0);
  link.sendString("still linked");
  EXPECT_EQ(target.readLine(), "s,still linked");
}

// A cancelled connect still reports false to its handler. Both ways of cancelling are tried, first
// disconnect and then startAccept.
TEST_F(LinkTest, ALaterStartAcceptOrDisconnectCancelsAPendingConnect) {
  stuckListener stuck;
  CP2P link;
  link.connect("127.0.0.1", stuck.port, handlers("onConnect"));
  framesFor(100);
  // Without this check a connect that failed by itself would pass for a cancelled one.
  ASSERT_TRUE(handlers.events().empty()) << "the connect did not stay pending";
  link.disconnect();
  ASSERT_TRUE(within([&] { return handlers.events() == strings{"connect false"}; }));

  link.connect("127.0.0.1", stuck.port, handlers("onConnect"));
  link.startAccept(0, handlers("onAccept"));
  rawPeer peer;
  ASSERT_TRUE(peer.connectTo(link.listeningPort()));
  ASSERT_TRUE(within([&] { return handlers.events().size() == 3; }));
  // The cancelled connect and the accept complete on two worker threads, so
  // either result may be posted first.
  const strings events = handlers.events();
  // Skips the "connect false" of the first half, then sorts, so the comparison holds for either
  // order of arrival.
  strings results(events.begin() + 1, events.end());
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (strings{"accept true", "connect false"}));
  EXPECT_EQ(link.currentPlayerIndex(), 0);
}

// The inner block ends the life of both links while the script handlers and the peer live on to
// show what happened afterwards.
TEST_F(LinkTest, DestroyingALinkWithEverythingPendingCallsNoHandler) {
  rawPeer peer;
  {
    CP2P link;
    acceptPeer(link, peer);
    link.setRecvHandler(handlers("onText"));
    CP2P other;
    other.startAccept(0, handlers("onAccept2"));
    ASSERT_TRUE(peer.send("s,one\ns,two\n"));
    // Waits until both texts are posted without running a frame, so they are still pending when
    // the link is destroyed.
    roundTrip(peer);
  }
  // The texts posted before the destruction find no link to take a handler
  // from, and the listener closed by the destruction reports nothing.
  framesFor(50);
  // The one event is from acceptPeer, before the destruction.
  EXPECT_EQ(handlers.events(), strings{"accept true"});
  EXPECT_TRUE(peer.closedByOtherSide());
}

}  // namespace
}  // namespace nettest
