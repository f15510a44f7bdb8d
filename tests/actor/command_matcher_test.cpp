// The command matcher: the direction-step table, button windows and
// triggers, consumed marks, the order of the steps, and windows clamped to
// the history.
#include "actor/command_matcher.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <vector>

#include "actor/command.h"
#include "engine/input.h"
#include "platform/kit.h"
#include "platform/kit/headless.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/headless_kit.h"

namespace {

CCommand::commandPreset preset(std::vector<uint32_t> steps, std::vector<uint32_t> buttons, int commandFrame,
                               int buttonFrame, bool trigger) {
  CCommand::commandPreset p;
  for (uint32_t s : steps) p.command.push_back(CCommand::commandType(s));
  for (uint32_t b : buttons) p.button.push_back(CInput::buttonType(b));
  p.command_frame = commandFrame;
  p.button_frame = buttonFrame;
  p.trigger = trigger;
  return p;
}

class MatcherTest : public headless_kit::test {
 protected:

  // Player 0's history becomes `newestFirst` at indices 0, 1, ... (zeros
  // behind it); player 1 stays empty.
  void setHistory(std::initializer_list<uint32_t> newestFirst) {
    input = CInput();
    std::vector<uint32_t> words(newestFirst);
    for (auto it = words.rbegin(); it != words.rend(); ++it) input.pushWords(*it, 0);
  }
  // One frame as the update runs it: the marks, then the new words.
  void nextFrame(uint32_t word0) {
    input.applyConsumed();
    input.pushWords(word0, 0);
  }
  bool match(const CCommand::commandPreset& p, bool mirrored = false, int player = 0) {
    CCommand table;
    table.command_map.emplace("c", p);
    return matchCommand(input, "c", table, player, mirrored);
  }

  CInput input;
};

// The direction step table, one step and no buttons, tested on the newest word.
TEST_F(MatcherTest, StepValuesAndTheWordsThatSatisfyThem) {
  struct stepCase {
    uint32_t step;
    uint32_t word;
    bool satisfied;
  };
  const stepCase cases[] = {
      {0x0, 0x0, true},         {0x0, 0x70, true},       {0x0, 0x1, false},        {0x0, 0x8, false},
      {0x1, 0x1, true},         {0x1, 0x11, true},       {0x1, 0x5, false},        {0x1, 0x3, false},
      {0x1, 0x9, true},         {0x8, 0x8, true},        {0x8, 0xA, false},        {0x2, 0x2, true},
      {0x2, 0x3, false},        {0x2, 0xA, false},       {0x2, 0x6, true},         {0x4, 0x4, true},
      {0x4, 0x5, false},        {0x4, 0x6, true},        {0x4, 0x2, false},        {0x5, 0x5, true},
      {0x5, 0xF, true},         {0x5, 0x4, false},       {0x3, 0xB, true},         {0x6, 0x6, true},
      {0x6, 0x2, false},        {0x7, 0x7, true},        {0x80000001u, 0x5, true}, {0x80000001u, 0x4, false},
      {0x80000000u, 0xF, true}, {0x80000004u, 0x5, true}, {0x10, 0x15, true},      {0x10, 0x5, false},
  };
  for (const stepCase& c : cases) {
    setHistory({c.word});
    EXPECT_EQ(match(preset({c.step}, {}, 1, 0, false)), c.satisfied) << std::hex << c.step << " / " << c.word;
  }
}

TEST_F(MatcherTest, LookupIsExactAndAnEmptyCommandAlwaysMatches) {
  setHistory({});
  CCommand table;
  EXPECT_FALSE(matchCommand(input, "c", table, 0, false));
  table.command_map.emplace("Fire", preset({}, {}, 0, 0, true));
  EXPECT_TRUE(matchCommand(input, "Fire", table, 0, false));
  EXPECT_FALSE(matchCommand(input, "fire", table, 0, false));
  EXPECT_FALSE(matchCommand(input, "Fire", table, 2, false));
  EXPECT_FALSE(matchCommand(input, "Fire", table, -1, false));
  EXPECT_TRUE(input.consumedMarks(0).empty());
}

TEST_F(MatcherTest, ButtonsAndTheirWindow) {
  setHistory({0, 0, 0x20});
  EXPECT_TRUE(match(preset({}, {0x20}, 0, 3, false)));
  EXPECT_FALSE(match(preset({}, {0x20}, 0, 2, false)));
  EXPECT_TRUE(match(preset({}, {0x60}, 0, 3, false)));   // any bit of the mask
  EXPECT_FALSE(match(preset({}, {0x20, 0x10}, 0, 3, false)));  // every button
  EXPECT_FALSE(match(preset({}, {0x20}, 0, 0, false)));  // buttons with no window never match
  EXPECT_FALSE(match(preset({}, {0x20}, 0, -4, false)));
}

TEST_F(MatcherTest, TriggerNeedsAnUpFrameAtMostButtonFrameBack) {
  setHistory({0x10, 0x10, 0x10, 0x10, 0});
  EXPECT_TRUE(match(preset({}, {0x10}, 0, 5, true)));
  setHistory({0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0});
  EXPECT_FALSE(match(preset({}, {0x10}, 0, 5, true)));
  EXPECT_TRUE(match(preset({}, {0x10}, 0, 5, false)));
  setHistory({0x10, 0x10, 0x10, 0x10, 0x10, 0});  // up frame at index 5 = button_frame
  EXPECT_TRUE(match(preset({}, {0x10}, 0, 5, true)));
}

TEST_F(MatcherTest, ATriggerPressFiresOnceUntilReleasedAndPressedAgain) {
  const auto fire = preset({}, {0x10}, 0, 5, true);
  setHistory({0x10, 0});
  EXPECT_TRUE(match(fire));
  for (int i = 0; i < 8; ++i) {
    nextFrame(0x10);
    EXPECT_FALSE(match(fire)) << i;
  }
  nextFrame(0);
  EXPECT_FALSE(match(fire));
  nextFrame(0x10);
  EXPECT_TRUE(match(fire));

  // Not a trigger: it goes on matching while the press lies in the window.
  const auto hold = preset({}, {0x10}, 0, 5, false);
  setHistory({0x10, 0});
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(match(hold)) << i;
    nextFrame(0);
  }
  EXPECT_FALSE(match(hold));
}

TEST_F(MatcherTest, AConsumedMarkCoversItsFrameAndOlderAfterTheNextPush) {
  setHistory({0, 0, 0, 0, 0, 0x10});
  ASSERT_TRUE(match(preset({}, {0x10}, 0, 6, false)));
  ASSERT_EQ(input.consumedMarks(0).size(), 1u);
  EXPECT_EQ(input.consumedMarks(0)[0].mask, 0x10u);
  EXPECT_EQ(input.consumedMarks(0)[0].index, 5);
  nextFrame(0x4);
  EXPECT_TRUE(input.consumedMarks(0).empty());
  for (int i = 0; i < 120; ++i) {
    const uint32_t marked = i >= 6 ? 0x10u : 0u;
    EXPECT_EQ(input.getHistory(0)[i] & 0x10u, marked) << i;
    EXPECT_EQ(input.getMirroredHistory(0)[i] & 0x10u, marked) << i;
  }
  EXPECT_EQ(input.getHistory(0)[0], 0x4u);
  EXPECT_EQ(input.getMirroredHistory(0)[0], 0x2u);
  EXPECT_EQ(input.getHistory(1)[50], 0u);  // marks are per player
}

TEST_F(MatcherTest, SharedButtonsLeaveOneMarkWithTheLargerIndex) {
  setHistory({0, 0, 0x10, 0, 0x10 | 0x20, 0});
  CCommand table;
  table.command_map.emplace("late", preset({}, {0x20, 0x10}, 0, 6, false));  // jmax 4
  table.command_map.emplace("early", preset({}, {0x10}, 0, 6, false));       // jmax 2
  ASSERT_TRUE(matchCommand(input, "late", table, 0, false));
  ASSERT_TRUE(matchCommand(input, "early", table, 0, false));
  const auto& marks = input.consumedMarks(0);
  ASSERT_EQ(marks.size(), 2u);
  for (const auto& m : marks) EXPECT_EQ(m.index, 4) << m.mask;

  input.applyConsumed();
  ASSERT_TRUE(matchCommand(input, "early", table, 0, false));
  ASSERT_TRUE(matchCommand(input, "late", table, 0, true));  // mirrored history, same player's marks
  ASSERT_EQ(input.consumedMarks(0).size(), 2u);
  EXPECT_EQ(input.consumedMarks(0)[0].index, 4);  // early recorded 0 first, late raised it to 4
}

TEST_F(MatcherTest, DirectionsStartAtTheOldestButtonFrame) {
  const auto cmd = preset({0x1}, {0x10, 0x20}, 3, 6, false);
  setHistory({0x10, 0x1, 0, 0, 0, 0x20, 0});
  EXPECT_FALSE(match(cmd));  // down only in frames 0 to 4
  setHistory({0x10, 0, 0, 0, 0, 0x21, 0});
  EXPECT_TRUE(match(cmd));  // the last step may share the oldest press's frame
  setHistory({0x10, 0, 0, 0, 0, 0x20, 0, 0, 0x1});
  EXPECT_TRUE(match(cmd));  // index 8 = button_frame + command_frame - 1
  setHistory({0x10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x1});
  EXPECT_FALSE(match(cmd));
}

TEST_F(MatcherTest, QuarterCircleForwardWithAButton) {
  const auto qcf = preset({0x1, 0x5, 0x4}, {0x10}, 2, 1, false);
  setHistory({0x14, 0x5, 0x1});
  EXPECT_TRUE(match(qcf));
  setHistory({0x15, 0x5, 0x1});
  EXPECT_FALSE(match(qcf));  // 0x15 holds down, so it is no "right"
  setHistory({0x14, 0x1, 0x5});
  EXPECT_FALSE(match(qcf));  // out of order
  setHistory({0x14, 0x4, 0x5, 0x1});
  EXPECT_FALSE(match(qcf));  // down lies at index 3, beyond the window of 3
  // Each step is taken at the newest frame satisfying it; frames between may hold anything.
  const auto wide = preset({0x1, 0x5, 0x4}, {0x10}, 5, 1, false);
  setHistory({0x14, 0x40, 0x5, 0x8, 0x1});
  EXPECT_TRUE(match(wide));

  // A turned actor enters it with left, against the mirrored history.
  setHistory({0x12, 0x3, 0x1});
  EXPECT_TRUE(match(qcf, true));
  EXPECT_FALSE(match(qcf, false));
}

TEST_F(MatcherTest, WindowsBeyondTheHistoryAreClampedToIt) {
  setHistory({});
  // Every word is 0x10: a trigger has no up frame anywhere in the history.
  for (int i = 0; i < 120; ++i) input.pushWords(0x10, 0);
  EXPECT_FALSE(match(preset({}, {0x10}, 0, 500, true)));
  EXPECT_TRUE(match(preset({}, {0x10}, 0, 500, false)));
  EXPECT_FALSE(match(preset({0x1}, {0x10}, INT_MAX, INT_MAX, false)));
  setHistory({});
  for (int i = 0; i < 119; ++i) input.pushWords(0, 0);
  input.pushWords(0x1, 0);
  for (int i = 0; i < 119; ++i) input.pushWords(0, 0);
  EXPECT_TRUE(match(preset({0x1}, {}, INT_MAX, 1, false)));  // step found at index 119
  EXPECT_FALSE(match(preset({0x1}, {}, -5, 1, false)));      // a negative window ends before index 0
}

// Matching runs for every actor every frame: a hit (which leaves marks) and
// the next frame's marking allocate nothing.
TEST_F(MatcherTest, MatchingAndMarkingAllocateNothing) {
  CCommand table;
  table.command_map.emplace("press", preset({0x1}, {0x20, 0x10}, 4, 3, false));
  setHistory({0x30, 0x1});
  ASSERT_TRUE(matchCommand(input, "press", table, 0, false));  // warm up: the marks' storage is reserved
  const long before = allocation_counter::allocations();
  for (int i = 0; i < 500; ++i) {
    nextFrame(0x1);
    nextFrame(0x30);
    EXPECT_TRUE(matchCommand(input, "press", table, 0, false));
    EXPECT_FALSE(matchCommand(input, "absent", table, 0, true));
  }
  EXPECT_EQ(allocation_counter::allocations() - before, 0);
}

}  // namespace
