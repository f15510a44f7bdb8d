// A hostile peer: random bytes, endless lines, key lines for every slot with
// numbers of every malformed kind, floods, drops in the middle of a line and
// reconnects. The engine keeps running, its memory stays bounded, and after
// every connection the link's state is consistent: either dropped (no
// connection, no synchronisation) or still answering.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/net/link_fixture.h"

namespace nettest {
namespace {

// Resident memory of the process, in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmRSS:" && status >> value) return value;
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    const uint32_t r = random();
    // Line feeds and commas often enough to make many short lines.
    c = r % 13 == 0 ? '\n' : r % 11 == 0 ? ',' : char(r >> 8);
  }
  return bytes;
}

std::string malformedKeyLines(std::mt19937& random) {
  static const char* const numbers[] = {"",
                                        "-",
                                        "+",
                                        "x",
                                        "1x",
                                        " 1",
                                        "1 ",
                                        "--1",
                                        "0x10",
                                        "1e3",
                                        "2147483648",
                                        "-2147483649",
                                        "99999999999999999999",
                                        "\xff",
                                        "1\r",
                                        "+-2"};
  std::string lines;
  for (int slot = -2; slot < 10; ++slot) {
    for (const char* keys : numbers) {
      lines += "k,";
      lines += keys;
      lines += ',';
      lines += std::to_string(slot);
      lines += '\n';
      lines += "k," + std::to_string(int32_t(random())) + ",";
      lines += keys;
      lines += '\n';
    }
    lines += "k," + std::to_string(slot) + "\n";                                                // too few fields
    lines += "k," + std::to_string(int32_t(random())) + "," + std::to_string(slot) + ",x,y\n";  // valid or bad slot
  }
  return lines;
}

class HostilePeer : public LinkTest {
 protected:
  // The link either dropped or still answers a "start_sync" (after a line
  // feed that ends whatever partial line came before); either way its state
  // agrees with itself.
  void expectConsistent(rawPeer& peer) {
    if (!peer.send("\nstart_sync\n")) {
      ASSERT_TRUE(within([&] { return !link.isConnection(); }));
    }
    bool answered = false;
    while (auto line = peer.readLine(3000)) {
      if (*line == "ok_sync") {
        answered = true;
        break;
      }
    }
    if (answered) {
      EXPECT_TRUE(link.isConnection());
      EXPECT_EQ(link.isKeySync(), 0);
    } else {
      ASSERT_TRUE(within([&] { return !link.isConnection(); }));
      EXPECT_EQ(link.isKeySync(), -1);
      EXPECT_EQ(link.currentPlayerIndex(), -1);
    }
  }
  CP2P link;
};

TEST_F(HostilePeer, SurvivesEveryKindOfBadInputWithBoundedMemory) {
  std::mt19937 random(20240611);
  const long before = residentKiB();
  for (int round = 0; round < 24; ++round) {
    rawPeer peer;
    acceptPeer(link, peer);
    link.setRecvHandler(handlers("onText"));
    switch (round % 6) {
      case 0: ASSERT_TRUE(peer.send(randomBytes(random, 256 * 1024))); break;
      case 1: ASSERT_TRUE(peer.send(malformedKeyLines(random))); break;
      case 2: {
        // An endless line: dropped after 64 KiB, however much is sent.
        const std::string chunk(64 * 1024, 'k');
        for (int i = 0; i < 64 && peer.send(chunk); ++i) {
        }
        EXPECT_TRUE(peer.closedByOtherSide());
        break;
      }
      case 3:
        // Key lines for every slot while nobody synchronises: the queue is
        // bounded and the rest is dropped.
        for (int i = 0; i < 20000; ++i) peer.send("k," + std::to_string(i) + "," + std::to_string(i % 8) + "\n");
        break;
      case 4:
        ASSERT_TRUE(peer.send("start_sync\nk,5,3\ns,half a li"));
        peer.abort();  // dropped mid-line
        break;
      case 5:
        ASSERT_TRUE(peer.send("start_sync\nstart_sync\nok_sync\nok_sync\nstart_sync\n" + randomBytes(random, 4096)));
        break;
    }
    expectConsistent(peer);
    framesFor(5);
    link.disconnect();
    EXPECT_FALSE(link.isConnection());
    EXPECT_EQ(link.isKeySync(), -1);
  }
  framesFor(50);
  const long grown = residentKiB() - before;
  EXPECT_LT(grown, 32 * 1024) << "resident memory grew by " << grown << " KiB";

  // After all that the link still works.
  rawPeer peer;
  acceptPeer(link, peer);
  link.sendString("still here");
  EXPECT_EQ(peer.readLine(), "s,still here");
}

}  // namespace
}  // namespace nettest
