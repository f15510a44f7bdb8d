// The script class CP2P as a game script sees it: getNetworkManager, the ten
// methods with their argument checks, handlers whose results are ignored,
// and a whole exchange of texts driven from script code.
#include <gtest/gtest.h>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

// Runs a small script against a real socket peer. The C++ tests call the script's functions by
// name, and its handlers append to `events`, which the tests read back to see what ran and in what
// order. The functions share one link, so order matters: `same` expects an idle link, `linked`
// needs the connection that `listen` accepted, and `stop` undoes both.
constexpr const char* kGame = R"(
events: [];
net: getNetworkManager();
fun same() { return net === getNetworkManager() && net.isConnection() == false && net.isKeySync() == -1; }
fun listen() {
  net.startAccept(0, fun(ok) { events.push_back("accept " ~ ok.to_s); return "ignored"; });
}
fun linked() {
  net.setRecvHandler(fun(text) { events.push_back("got " ~ text); net.sendString("echo " ~ text); });
  net.sendString("hello");
  net.startKeySync();
}
fun state() { return net.isConnection().to_s ~ " " ~ net.isKeySync().to_s; }
fun stop() { net.stopKeySync(); net.disconnect(); net.stopAccept(); }
fun wrongTypes() {
  errors: [];
  try { net.startAccept("80", fun(ok) {}); } catch (e) { errors.push_back(e.to_s); }
  try { net.connect("127.0.0.1", 80); } catch (e) { errors.push_back(e.to_s); }
  try { net.setRecvHandler(5); } catch (e) { errors.push_back(e.to_s); }
  try { net.sendString(5); } catch (e) { errors.push_back(e.to_s); }
  try { net.connect(1, 2, fun(ok) {}); } catch (e) { errors.push_back(e.to_s); }
  return errors;
}
)";

TEST_F(LinkTest, AGameScriptListensExchangesTextsAndSynchronises) {
  scriptLog game(kGame);
  EXPECT_TRUE(xtal::call(xtal::member(game.code(), "same")).get().truthy());
  xtal::call(xtal::member(game.code(), "listen"));
  CP2P& link = getNetworkManager();
  rawPeer peer;
  // The script listened on port 0, which leaves the choice to the system, so the real port is read
  // from the link.
  ASSERT_TRUE(peer.connectTo(link.listeningPort()));
  ASSERT_TRUE(within([&] { return game.events() == strings{"accept true"}; }));

  xtal::call(xtal::member(game.code(), "linked"));
  EXPECT_EQ(peer.readLine(), "s,hello");
  EXPECT_EQ(peer.readLine(), "start_sync");
  // Only the first comma separates the kind from the text: "s,a,b" must reach the handler as
  // "a,b". The second line answers the script's "start_sync".
  ASSERT_TRUE(peer.send("s,a,b\nok_sync\n"));
  ASSERT_TRUE(within([&] { return game.events().size() == 2; }));
  EXPECT_EQ(game.events()[1], "got a,b");
  EXPECT_EQ(peer.readLine(), "s,echo a,b");
  ASSERT_TRUE(within([&] { return link.isKeySync() == 0; }));
  EXPECT_EQ(std::string(xtal::stringView(xtal::call(xtal::member(game.code(), "state")))), "true 0");

  xtal::call(xtal::member(game.code(), "stop"));
  EXPECT_EQ(std::string(xtal::stringView(xtal::call(xtal::member(game.code(), "state")))), "false -1");
  EXPECT_TRUE(peer.closedByOtherSide());
}

TEST_F(LinkTest, ArgumentsOfTheWrongClassOrCountAreRefusedByTheRuntime) {
  scriptLog game(kGame);
  const xtal::Handle errors = xtal::call(xtal::member(game.code(), "wrongTypes"));
  // Each try adds at most one entry, so five entries mean that every call threw.
  ASSERT_EQ(xtal::arraySize(errors), 5u);
  // In call order; the second entry is for `connect` without its handler, the others for a value
  // of the wrong class.
  const char* expected[] = {"XRE1001", "XRE100", "XRE1001", "XRE1001", "XRE1001"};
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string text(xtal::stringView(xtal::arrayAt(errors, i)));
    EXPECT_NE(text.find(expected[i]), std::string::npos) << text;
  }
  EXPECT_EQ(getNetworkManager().listeningPort(), 0);  // nothing ran
}

}  // namespace
}  // namespace nettest
