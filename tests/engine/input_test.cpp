// The input object: the rings and their mirror, key configurations, the
// keyboard assignments, getInputSingle, Escape, linked frames, no per-frame
// allocation, and the script class.
#include "engine/input.h"

#include <gtest/gtest.h>

#include <utility>

#include "engine/extension.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/headless_kit.h"
#include "tests/support/script_class.h"

namespace {

// DirectInput key codes used below.
constexpr int kKeyZ = 0x2C;
constexpr int kKeyLeft = 0xCB;
constexpr int kKeyNumpad2 = 0x50;
constexpr int kKeyPeriod = 0x34;
constexpr int kKeyEscape = 0x01;

class InputTest : public headless_kit::test {
 protected:
  void SetUp() override {
    headless_kit::test::SetUp();
    extension().keyLink = nullptr;
  }

  // Both players' newest words.
  using words = std::pair<uint32_t, uint32_t>;
  static words newest(const CInput& input) { return {input.getHistory(0)[0], input.getHistory(1)[0]}; }
  // One update with the two joypads holding these words; the newest words.
  static words frame(CInput& input, uint32_t pad1, uint32_t pad2) {
    kit::headless::setPad(1, int(pad1));
    kit::headless::setPad(2, int(pad2));
    input.update();
    return newest(input);
  }
  void TearDown() override { extension().keyLink = nullptr; }
};

TEST_F(InputTest, CreatedWithFullRingsOfZeroWords) {
  CInput input;
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(input.getHistory(p).size(), 120u);
    EXPECT_EQ(input.getMirroredHistory(p).size(), 120u);
    for (uint32_t w : input.getHistory(p)) EXPECT_EQ(w, 0u);
  }
}

TEST_F(InputTest, MirroringSwapsLeftAndRightAndBothBecomesLeft) {
  struct mirrorCase {
    uint32_t word;
    uint32_t mirrored;
  };
  const mirrorCase cases[] = {
      {0x0, 0x0}, {0x2, 0x4}, {0x4, 0x2}, {0x6, 0x2}, {0x13, 0x15}, {0x19, 0x19}, {0x80000004u, 0x80000002u},
  };
  for (const mirrorCase& c : cases) EXPECT_EQ(CInput::mirrorWord(c.word), c.mirrored) << c.word;

  CInput input;
  EXPECT_EQ(frame(input, 0x6, 0), words(0x6, 0));
  EXPECT_EQ(input.getMirroredHistory(0)[0], 0x2u);
  EXPECT_EQ(frame(input, 0x19, 0), words(0x19, 0));
  EXPECT_EQ(input.getMirroredHistory(0)[0], 0x19u);
  EXPECT_EQ(input.getHistory(0)[1], 0x6u);
}

TEST_F(InputTest, OneHundredTwentyUpdatesPushOutTheInitialZeros) {
  CInput input;
  for (int i = 0; i < 119; ++i) frame(input, 0x10, 0x4);
  EXPECT_EQ(input.getHistory(0)[119], 0u);
  input.update();
  for (int i = 0; i < 120; ++i) {
    EXPECT_EQ(input.getHistory(0)[i], 0x10u);
    EXPECT_EQ(input.getHistory(1)[i], 0x4u);
    EXPECT_EQ(input.getMirroredHistory(1)[i], 0x2u);
  }
}

TEST_F(InputTest, KeyConfigurationTranslatesTheJoypadButNotTheKeyboard) {
  CInput input;
  input.setKeyConfig(0, 0x10, 0x20);
  kit::headless::setPad(1, 0x10);
  input.update();
  EXPECT_EQ(input.getHistory(0)[0], 0x20u);
  kit::headless::setPad(1, 0);
  kit::headless::setKey(kKeyZ, true);
  input.update();
  EXPECT_EQ(input.getHistory(0)[0], 0x10u);
  kit::headless::setPad(1, 0x10);
  input.update();
  EXPECT_EQ(input.getHistory(0)[0], 0x30u);  // translated pad OR untranslated keys
}

// An entry looks for its key in the original word but edits the running result. For 0x30 the first
// entry clears 0x10 and sets 0x20, giving 0x20; the second still sees 0x20 in the original, clears
// it and sets 0x10. For 0x10 alone the second entry does not fire, so the swap is not undone.
TEST_F(InputTest, EachEntryTestsTheUntranslatedWordInTableOrder) {
  CInput input;
  input.setKeyConfig(0, 0x10, 0x20);
  input.setKeyConfig(0, 0x20, 0x10);
  EXPECT_EQ(input.translateKeys(0, 0x10), 0x20u);
  EXPECT_EQ(input.translateKeys(0, 0x20), 0x10u);
  EXPECT_EQ(input.translateKeys(0, 0x11), 0x21u);
  EXPECT_EQ(input.translateKeys(0, 0x30), 0x10u);  // the later entry acts on the earlier's result
  EXPECT_EQ(input.translateKeys(1, 0x10), 0x10u);  // player 1's table is empty
  input.setKeyConfig(0, 0x10, 0x40);                // replaces the value, keeps the place
  EXPECT_EQ(input.translateKeys(0, 0x10), 0x40u);
  // A key with several bits fires on any of them and clears all of them.
  input.setKeyConfig(1, 0x300, 0x1000);
  // 0x110 shares 0x100 with the key 0x300; clearing 0x300 leaves 0x10, and 0x1000 is added.
  EXPECT_EQ(input.translateKeys(1, 0x110), 0x1010u);
}

TEST_F(InputTest, Player1KeyboardIsHiddenByATranslatedJoypad2Word) {
  CInput input;
  kit::headless::setKey(kKeyPeriod, true);  // pad-2 button 0x10
  EXPECT_EQ(frame(input, 0, 0), words(0, 0x10));
  EXPECT_EQ(frame(input, 0, 0x20), words(0, 0x20));
  // A joypad-2 word that translates to 0 brings the keys back, untranslated,
  // together with the untranslated joypad word.
  input.setKeyConfig(1, 0x20, 0);
  input.update();
  EXPECT_EQ(input.getHistory(1)[0], 0x30u);
}

TEST_F(InputTest, KeyboardDirectionsFollowTheAssignments) {
  CInput input;
  kit::headless::setKey(kKeyNumpad2, true);  // pad 2 down; no longer pad 1's
  kit::headless::setKey(kKeyLeft, true);     // pad 1 left
  input.update();
  EXPECT_EQ(input.getHistory(0)[0], 0x2u);
  EXPECT_EQ(input.getHistory(1)[0], 0x1u);
  // Asks the kit itself, which shows that the key has moved between the pads there and not just in
  // the words CInput stores.
  EXPECT_EQ(kit::getPadState(1 | kit::kPadMergeKeys) & 0x1, 0);
  EXPECT_EQ(kit::getPadState(2 | kit::kPadMergeKeys) & 0x1, 0x1);
}

// Reads the current state without an update(). Buttons start at 0x10, the four bits below are
// directions, and the lowest set button wins: 0xA0 is 0x80 and 0x20, so the answer is 0x20. Pads
// outside 0 to 15 answer 0.
TEST_F(InputTest, GetInputSingleAnswersTheLowestButton) {
  CInput input;
  kit::headless::setKey(kKeyZ, true);
  EXPECT_EQ(input.getInputSingle(0, false), 0x10);
  EXPECT_EQ(input.getInputSingle(0, true), 0);
  kit::headless::setKey(kKeyZ, false);
  kit::headless::setPad(1, 0x8);
  EXPECT_EQ(input.getInputSingle(0, false), 0);  // directions are never answered
  kit::headless::setPad(1, 0xA0);
  EXPECT_EQ(input.getInputSingle(0, true), 0x20);
  kit::headless::setPad(16, 0x80000000);
  EXPECT_EQ(input.getInputSingle(15, true), static_cast<int32_t>(0x80000000u));
  kit::headless::setKey(kKeyPeriod, true);
  EXPECT_EQ(input.getInputSingle(1, false), 0x10);  // pad 2's keyboard key
  EXPECT_EQ(input.getInputSingle(16, false), 0);
  EXPECT_EQ(input.getInputSingle(-1, false), 0);
  // No key configuration applies.
  input.setKeyConfig(0, 0x20, 0x40);
  EXPECT_EQ(input.getInputSingle(0, true), 0x20);
}

TEST_F(InputTest, SetKeyConfigRetranslatesOnlyThatPlayersRings) {
  CInput input;
  kit::headless::setPad(1, 0x14);
  kit::headless::setPad(2, 0x14);
  input.update();
  input.setKeyConfig(1, 0x10, 0x40);
  // The stored 0x14 loses 0x10 and gains 0x40; its mirrored form 0x12 becomes 0x42 in the same
  // way.
  EXPECT_EQ(input.getHistory(1)[0], 0x44u);
  EXPECT_EQ(input.getMirroredHistory(1)[0], 0x42u);
  EXPECT_EQ(input.getHistory(0)[0], 0x14u);
  EXPECT_EQ(input.getMirroredHistory(0)[0], 0x12u);
  // Acting on already translated words a second time.
  input.setKeyConfig(1, 0x40, 0x80);
  // 0x84 shows that the stored 0x44 was translated again. Starting from the raw 0x14, the new
  // entry would find no 0x40 and the result would stay 0x44.
  EXPECT_EQ(input.getHistory(1)[0], 0x84u);
  // Other players: nothing.
  input.setKeyConfig(2, 0x4, 0x8);
  input.setKeyConfig(-1, 0x4, 0x8);
  EXPECT_EQ(input.getHistory(0)[0], 0x14u);
  EXPECT_EQ(input.translateKeys(0, 0x4), 0x4u);
}

TEST_F(InputTest, EscapeEndsTheProcessWithExitCodeZero) {
  // The statement runs in a child process, so ending the process there leaves the suite running.
  EXPECT_EXIT(
      {
        CInput input;
        kit::headless::setKey(kKeyEscape, true);
        input.update();
      },
      ::testing::ExitedWithCode(0), "");
}

// A link whose state the test drives.
struct fakeLink : IKeyLink {
  bool sync = true;
  int32_t player = 0;
  // Number of getKey calls that fail before a pair is handed out.
  int triesBeforePair = 0;
  // The first getKey call beyond this count sets player to -1; a negative value keeps the link up.
  int dropAfterTries = -1;
  uint32_t stored[8] = {};
  uint32_t remoteWord = 0;
  int keyPos = 0;
  int sends = 0;
  int tries = 0;
  bool keySync() override { return sync; }
  int32_t playerIndex() override { return player; }
  // Writes three slots ahead of the one getKey reads next, wrapping at 8: with keyPos 6 the word
  // lands in slot 1. A refused send changes nothing.
  bool sendKey(uint32_t word) override {
    if (!sync || player == -1) return false;
    stored[(keyPos + 3) % 8] = word;
    ++sends;
    return true;
  }
  // The drop is applied before the pair is considered, so the caller sees the lost player index
  // right after the failed call. keyPos moves only when a pair is delivered, so a retry reads the
  // same slot.
  bool getKey(uint32_t& local, uint32_t& remote) override {
    ++tries;
    if (dropAfterTries >= 0 && tries > dropAfterTries) player = -1;
    if (tries <= triesBeforePair) return false;
    local = stored[keyPos];
    remote = remoteWord;
    keyPos = (keyPos + 1) % 8;
    return true;
  }
};
// provideLink takes no arguments, so a test passes its fake through this pointer and must set it
// before an update uses the provider.
fakeLink* theLink = nullptr;
IKeyLink* provideLink() { return theLink; }

TEST_F(InputTest, LinkedFramesPushTheSlotsLocalAndRemoteWordsByPlayerIndex) {
  fakeLink link;
  link.player = 1;
  link.remoteWord = 0x8;
  link.stored[0] = 0x40;  // the own word stored three frames earlier
  theLink = &link;
  extension().keyLink = provideLink;
  CInput input;
  input.setKeyConfig(0, 0x10, 0x20);
  kit::headless::setPad(1, 0x10);
  kit::headless::setPad(2, 0x100);  // ignored while linked
  link.triesBeforePair = 3;         // the peer's word is late
  input.update();
  EXPECT_EQ(link.sends, 1);
  EXPECT_EQ(link.stored[3], 0x20u);  // player 0's translation, slot keyPos + 3
  EXPECT_EQ(link.tries, 4);
  EXPECT_EQ(input.getHistory(1)[0], 0x40u);  // own player index 1: the slot's local word
  EXPECT_EQ(input.getHistory(0)[0], 0x8u);
}

TEST_F(InputTest, ADroppedLinkGivesTheFrameNoInputThenLocalInputAgain) {
  fakeLink link;
  link.triesBeforePair = 1000000;
  link.dropAfterTries = 2;
  theLink = &link;
  extension().keyLink = provideLink;
  CInput input;
  EXPECT_EQ(frame(input, 0x10, 0x20), words(0, 0));
  EXPECT_EQ(frame(input, 0x10, 0x20), words(0x10, 0x20));  // playerIndex is -1 now

  link.player = 0;
  link.sends = 0;
  link.sync = false;  // a link without synchronisation reads local input too
  EXPECT_EQ(frame(input, 0x10, 0x20), words(0x10, 0x20));
  EXPECT_EQ(link.sends, 0);
}

TEST_F(InputTest, UpdateAllocatesNothingPerFrame) {
  fakeLink link;
  theLink = &link;
  CInput input;
  input.setKeyConfig(0, 0x10, 0x20);
  input.update();  // warm up
  kit::headless::setPad(1, 0x10);
  kit::headless::setKey(kKeyZ, true);
  const long before = allocation_counter::allocations();
  for (int i = 0; i < 500; ++i) {
    input.update();
    // Marks, as the command matcher leaves them, for the next update.
    input.markConsumed(0, CInput::buttonType(0x20), 2);
    input.markConsumed(0, CInput::buttonType(0x10), 1);
    input.markConsumed(0, CInput::buttonType(0x10), 2);
  }
  extension().keyLink = provideLink;
  for (int i = 0; i < 500; ++i) {
    link.stored[link.keyPos] = 0x10;
    input.update();
  }
  EXPECT_EQ(allocation_counter::allocations() - before, 0);
}

TEST_F(InputTest, ScriptClassWithTheNamedPadOnlyParameter) {
  CInput input;
  const xtal::Value ref = script_class::reference(input);
  kit::headless::setKey(kKeyZ, true);
  EXPECT_EQ(script_class::call(ref, "getInputSingle", {xtal::Value::integer(0)}).get().asInt(), 0x10);
  EXPECT_EQ(script_class::call(ref, "getInputSingle", {xtal::Value::integer(0)},
                               {{"pad_only", xtal::Value::boolean(true)}})
                .get()
                .asInt(),
            0);

  kit::headless::setKey(kKeyZ, false);
  script_class::call(ref, "setKeyConfig",
                     {xtal::Value::integer(1), xtal::Value::integer(0x10), xtal::Value::integer(0x40)});
  EXPECT_EQ(frame(input, 0, 0x10), words(0, 0x40));
  EXPECT_FALSE(xtal::hasPendingException());
}

TEST_F(InputTest, WithoutALinkEveryFrameReadsLocalInput) {
  // No link at all, and a link function that gives none: both read the pads.
  for (IKeyLink* (*keyLink)() : {static_cast<IKeyLink* (*)()>(nullptr), +[]() -> IKeyLink* { return nullptr; }}) {
    extension().keyLink = keyLink;
    CInput input;
    EXPECT_EQ(frame(input, 0x10, 0x20), words(0x10, 0x20));
  }
}

}  // namespace
