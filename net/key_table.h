// The frame slots of lock-step key synchronisation.
//
// While two linked engines synchronise, each frame plays a pair of input
// words: this side's own word (`local`) and the peer's (`remote`). A word
// sampled in frame f is played by both sides in frame f + 3, so every side
// sends its word three frames ahead and waits for the peer's word of the
// frame it plays. The eight `keyEntry` slots of `keyTable` are a ring indexed
// by frame position modulo 8 (`keyPos` is the slot being played); eight is
// enough, because a side finishes frame f only once the peer sent its word
// for f, so the peer is never more than seven frames ahead.
//
// Threads: received packets are pushed by the link's read side and cross to
// the main thread through `keyQueue`, a fixed-capacity lock-free queue (a
// push never allocates and never waits). Every other member, and every pop,
// is guarded by the link's lock, which its owner holds around each call.
#pragma once

#include <array>
#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <cstddef>
#include <cstdint>

// One frame slot. `remote` is -1 while the peer's word has not arrived (a
// peer word of -1, all 32 bits set, cannot be told from it).
struct keyEntry {
  int32_t local = 0;
  int32_t remote = 0;
};

// One received key line: the peer's word and the slot it belongs to (0 to 7).
struct inputPacket {
  int32_t keys;
  int32_t slot;
};

class CKeyTable {
 public:
  static constexpr int kSlots = 8;
  static constexpr int kDelay = 3;
  // A peer that keeps its words within the ring has at most a handful of
  // packets in flight; past this many, packets are dropped, so a peer that
  // floods key lines while nobody takes them cannot grow memory.
  static constexpr std::size_t kQueueCapacity = 1024;

  // Every entry {0, 0}, position 0, no packet.
  CKeyTable() = default;
  CKeyTable(const CKeyTable&) = delete;
  CKeyTable& operator=(const CKeyTable&) = delete;

  // Starts a synchronisation: position 0, every remote -1, slots 0 to 2
  // {0, 0} (the three frames that play no input), the queue emptied.
  void reset();

  // Read side only. False when the queue is full and the packet was dropped.
  bool push(inputPacket packet);

  // Stores the own word as `local` of the slot three frames ahead and
  // returns that slot.
  int32_t storeLocal(int32_t word);

  // Applies the packets queued when the call begins (later ones wait for the
  // next call; a later packet for a slot overwrites an earlier one). When the
  // peer's word for the current slot is there: out = {local, remote}, the
  // slot's remote back to -1, the position advanced, true. Otherwise false.
  // Never blocks; bounded by the packets present at the start.
  bool getKey(int32_t out[2]);

  int32_t position() const { return keyPos; }
  const keyEntry& entry(int slot) const { return keyTable[std::size_t(slot)]; }

 private:
  std::array<keyEntry, kSlots> keyTable{};
  int32_t keyPos = 0;
  boost::lockfree::queue<inputPacket, boost::lockfree::capacity<kQueueCapacity>> keyQueue;
  // Packets in keyQueue: raised after each push, lowered after each pop, so
  // a getKey takes exactly the packets that were there when it began.
  std::atomic<std::size_t> queued{0};
};
