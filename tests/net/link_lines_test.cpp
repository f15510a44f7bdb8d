// Lines over a live link: received texts and their notifications (order,
// commas, empty texts, the handler in force when they run, texts without a
// handler, clearSlot), lines split or merged by the network, the longest
// line taken, and what the engine sends.
#include <gtest/gtest.h>

#include "net/line_format.h"
#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

// Gives each test a link that has already accepted its peer. The log therefore starts with "accept
// true", and the counts and indices below include that entry.
class LinkLines : public LinkTest {
 protected:
  void SetUp() override {
    // The base set-up must come first: it clears the scene slot, which would discard notifications
    // of a link made earlier.
    LinkTest::SetUp();
    acceptPeer(link, peer);
  }
  CP2P link;
  rawPeer peer;
};

TEST_F(LinkLines, TextsArriveWholeAndInOrderHoweverTheBytesAreCut) {
  link.setRecvHandler(handlers("onText"));
  // The last piece has no line feed, so "s,sp" is held until "lit\n" completes it as "split". The
  // lines "s", "S,x", "sx" and the empty one yield no text.
  ASSERT_TRUE(peer.send("s,a,b,,c\ns,\ns\nS,x\n\nsx\ns,sp"));
  framesFor(30);
  ASSERT_TRUE(peer.send("lit\ns,crlf\r\n"));
  // One accept plus four texts; the carriage return of the last line stays part of its text.
  ASSERT_TRUE(within([&] { return handlers.events().size() == 5; }));
  EXPECT_EQ(handlers.events(), (strings{"accept true", "text [a,b,,c]", "text []", "text [split]", "text [crlf\r]"}));
  EXPECT_TRUE(link.isConnection());
}

TEST_F(LinkLines, TextsOfOneFrameRunInOneUpdateWithTheHandlerSetWhenTheyRun) {
  ASSERT_TRUE(peer.send("s,first\ns,second\n"));
  roundTrip(peer);  // both notifications are posted now, none has run
  // Set after the texts were posted, yet both reach it: the handler is looked up when a
  // notification runs.
  link.setRecvHandler(handlers("onText"));
  frame();
  EXPECT_EQ(handlers.events(), (strings{"accept true", "text [first]", "text [second]"}));

  link.setRecvHandler(handlers("onOther"));
  ASSERT_TRUE(peer.send("s,third\n"));
  ASSERT_TRUE(within([&] { return handlers.events().size() == 4; }));
  EXPECT_EQ(handlers.events().back(), "other [third]");
}

TEST_F(LinkLines, ATextThatFindsNoHandlerIsDropped) {
  ASSERT_TRUE(peer.send("s,unheard\n"));
  roundTrip(peer);
  // This update uses up the notification, so the handler set next has nothing left to receive.
  frame();  // runs with no handler set
  link.setRecvHandler(handlers("onText"));
  framesFor(20);
  EXPECT_EQ(handlers.events(), strings{"accept true"});
}

TEST_F(LinkLines, ClearSlotBeforeTheNextUpdateDiscardsAText) {
  link.setRecvHandler(handlers("onText"));
  ASSERT_TRUE(peer.send("s,discarded\n"));
  roundTrip(peer);
  // The text is already posted but has not run, so clearing the slot removes it although a handler
  // is set.
  getSceneManager().clearSlot();
  framesFor(20);
  EXPECT_EQ(handlers.events(), strings{"accept true"});
}

TEST_F(LinkLines, AHandlerErrorIsLeftToTheSceneReportAndTheLinkGoesOn) {
  scriptLog failing(R"(
events: [];
fun onText(text) { events.push_back(text); throw "handler failed"; }
)");
  link.setRecvHandler(failing("onText"));
  ASSERT_TRUE(peer.send("s,one\ns,two\n"));
  testing::internal::CaptureStdout();
  // A count of 2 shows that the second text still reached the handler after the first call threw.
  ASSERT_TRUE(within([&] { return failing.events().size() == 2; }));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("handler failed"), std::string::npos) << printed;
  EXPECT_TRUE(link.isConnection());
}

TEST_F(LinkLines, ALineOfTheLongestLengthIsTakenAndALongerOneDropsTheLink) {
  link.setRecvHandler(handlers("onText"));
  // The limit counts the whole line: "s," takes two bytes and the line feed one, which leaves
  // kMaxLineBytes - 3 for the text.
  const std::string longest(lineProtocol::kMaxLineBytes - 3, 'x');
  ASSERT_TRUE(peer.send("s," + longest + "\n"));
  ASSERT_TRUE(within([&] { return handlers.events().size() == 2; }));
  // The handler wraps the text in "text [" and "]", 6 + 1 characters.
  EXPECT_EQ(handlers.events()[1].size(), longest.size() + 7);

  // One byte more without a line feed, sent in pieces.
  const std::string endless(1024, 'y');
  // The link may close before all pieces are out, so a failed send ends the loop and is not an
  // error.
  for (std::size_t sent = 0; sent <= lineProtocol::kMaxLineBytes; sent += endless.size())
    if (!peer.send(endless)) break;
  EXPECT_TRUE(peer.closedByOtherSide());
  ASSERT_TRUE(within([&] { return !link.isConnection(); }));
  EXPECT_EQ(link.isKeySync(), -1);
}

TEST_F(LinkLines, SentLinesGoOutWholeAndInOrder) {
  link.sendString("hi, there");
  // The length 8 puts a NUL inside the text; sending stops there, so the peer reads "s,cut".
  link.sendString(std::string("cut\0here", 8));
  link.sendString("two\nlines");
  link.startKeySync();
  EXPECT_EQ(peer.readLine(), "s,hi, there");
  EXPECT_EQ(peer.readLine(), "s,cut");
  EXPECT_EQ(peer.readLine(), "s,two");
  EXPECT_EQ(peer.readLine(), "lines");
  EXPECT_EQ(peer.readLine(), "start_sync");

  // A burst far larger than one write: every line arrives, in order.
  constexpr int kLines = 3000;
  // About 620,000 bytes are queued before this same thread starts to read, so sendString must not
  // wait for the peer.
  for (int i = 0; i < kLines; ++i) link.sendString(std::to_string(i) + std::string(200, '.'));
  for (int i = 0; i < kLines; ++i) {
    const auto line = peer.readLine();
    ASSERT_TRUE(line);
    ASSERT_EQ(*line, "s," + std::to_string(i) + std::string(200, '.'));
  }
}

TEST_F(LinkLines, ATextLongerThanThePeerTakesRaisesAndSendsNothing) {
  link.sendString(std::string(lineProtocol::kMaxTextBytes + 1, 'z'));
  // Taking the exception also clears it; left pending, it would fail the fixture's TearDown.
  const xtal::Handle error = xtal::takePendingException();
  ASSERT_FALSE(error->isUndefined());
  EXPECT_NE(xtal::exceptionText(error).find("more than the 65533"), std::string::npos);
  EXPECT_TRUE(peer.quietFor(100));
  // A text of exactly the limit goes out: 65533 bytes plus "s," make 65535, one less than
  // kMaxLineBytes because readLine drops the line feed.
  link.sendString(std::string(lineProtocol::kMaxTextBytes, 'z'));
  const auto line = peer.readLine();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->size(), lineProtocol::kMaxLineBytes - 1);
}

}  // namespace
}  // namespace nettest
