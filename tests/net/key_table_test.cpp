// The frame-slot ring of lock-step synchronisation: the three empty frames
// after a reset, slots filled out of order, overwrites, the wrap-around, and
// the bound on queued packets.
#include "net/key_table.h"

#include <gtest/gtest.h>

namespace {

struct pair {
  bool given;
  int32_t local;
  int32_t remote;
};

pair take(CKeyTable& table) {
  int32_t out[2] = {-7, -7};
  const bool given = table.getKey(out);
  return {given, out[0], out[1]};
}

TEST(LinkKeyTable, AfterAResetThreeEmptyFramesThenTheWaitForSlotThree) {
  CKeyTable table;
  table.reset();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(table.storeLocal(0x10 + frame), frame + 3);
    const pair p = take(table);
    EXPECT_TRUE(p.given);
    EXPECT_EQ(p.local, 0);
    EXPECT_EQ(p.remote, 0);
  }
  EXPECT_FALSE(take(table).given);
  EXPECT_FALSE(take(table).given);
  EXPECT_EQ(table.position(), 3);
  ASSERT_TRUE(table.push({0x20, 3}));
  const pair p = take(table);
  EXPECT_TRUE(p.given);
  EXPECT_EQ(p.local, 0x10);  // the own word sampled three frames earlier
  EXPECT_EQ(p.remote, 0x20);
  EXPECT_EQ(table.entry(3).remote, -1);
}

TEST(LinkKeyTable, OutOfOrderSlotsWaitForTheCurrentOneAndLaterPacketsOverwrite) {
  CKeyTable table;
  table.reset();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(take(table).given);
  table.push({0x55, 5});
  table.push({0x41, 4});
  table.push({0x44, 4});  // the later packet for a slot is the one played
  EXPECT_FALSE(take(table).given);
  EXPECT_EQ(table.entry(5).remote, 0x55);  // stored while slot 3 is missing
  table.push({0x33, 3});
  EXPECT_EQ(take(table).remote, 0x33);
  EXPECT_EQ(take(table).remote, 0x44);
  EXPECT_EQ(take(table).remote, 0x55);
  EXPECT_FALSE(take(table).given);
}

TEST(LinkKeyTable, TheFrameAtPositionSevenWritesSlotTwoAndWrapsToZero) {
  CKeyTable table;
  table.reset();
  for (int frame = 0; frame < 7; ++frame) {
    table.push({frame, (frame + 3) % 8});
    table.storeLocal(frame);
    ASSERT_TRUE(take(table).given);
  }
  ASSERT_EQ(table.position(), 7);
  EXPECT_EQ(table.storeLocal(0x77), 2);
  EXPECT_EQ(table.entry(2).local, 0x77);
  EXPECT_TRUE(take(table).given);
  EXPECT_EQ(table.position(), 0);
}

TEST(LinkKeyTable, APeerWordOfMinusOneLooksUnreceived) {
  CKeyTable table;
  table.reset();
  for (int i = 0; i < 3; ++i) take(table);
  table.push({-1, 3});
  EXPECT_FALSE(take(table).given);
  table.push({7, 3});
  EXPECT_EQ(take(table).remote, 7);
}

TEST(LinkKeyTable, AResetDiscardsQueuedPacketsAndKeepsLaterLocalWords) {
  CKeyTable table;
  table.reset();
  for (int i = 0; i < 3; ++i) take(table);
  table.storeLocal(0x99);  // slot 6
  table.push({1, 3});
  table.push({2, 0});
  table.reset();
  EXPECT_EQ(table.position(), 0);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(table.entry(slot).local, 0);
    EXPECT_EQ(table.entry(slot).remote, 0);
  }
  for (int slot = 3; slot < 8; ++slot) EXPECT_EQ(table.entry(slot).remote, -1);
  EXPECT_EQ(table.entry(6).local, 0x99);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(take(table).given);
  EXPECT_FALSE(take(table).given);  // the packet for slot 3 went with the reset
}

TEST(LinkKeyTable, TheQueueIsBoundedAndDrainsInOrder) {
  CKeyTable table;
  table.reset();
  for (std::size_t i = 0; i < CKeyTable::kQueueCapacity; ++i) ASSERT_TRUE(table.push({int32_t(i), 3}));
  EXPECT_FALSE(table.push({-5, 3}));  // dropped, nothing grows
  for (int i = 0; i < 3; ++i) take(table);
  // One call applies every queued packet; the last one for slot 3 wins.
  EXPECT_EQ(take(table).remote, int32_t(CKeyTable::kQueueCapacity - 1));
  EXPECT_TRUE(table.push({1, 4}));
}

}  // namespace
