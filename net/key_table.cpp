#include "net/key_table.h"

void CKeyTable::reset() {
  keyPos = 0;
  for (keyEntry& e : keyTable) e.remote = -1;
  for (int slot = 0; slot < kDelay; ++slot) keyTable[std::size_t(slot)] = keyEntry{0, 0};
  // Slots 3 to 7 keep their local words: each is written before it is played.
  inputPacket discarded;
  while (keyQueue.pop(discarded)) queued.fetch_sub(1, std::memory_order_relaxed);
}

bool CKeyTable::push(inputPacket packet) {
  if (!keyQueue.bounded_push(packet)) return false;
  queued.fetch_add(1, std::memory_order_release);
  return true;
}

int32_t CKeyTable::storeLocal(int32_t word) {
  const int32_t slot = (keyPos + kDelay) % kSlots;
  keyTable[std::size_t(slot)].local = word;
  return slot;
}

bool CKeyTable::getKey(int32_t out[2]) {
  std::size_t present = queued.load(std::memory_order_acquire);
  inputPacket packet;
  while (present > 0 && keyQueue.pop(packet)) {
    --present;
    queued.fetch_sub(1, std::memory_order_relaxed);
    // The parser lets only slots 0 to 7 through; the mask keeps the table
    // safe whoever pushes.
    keyTable[std::size_t(packet.slot) % kSlots].remote = packet.keys;
  }
  keyEntry& current = keyTable[std::size_t(keyPos)];
  if (current.remote == -1) return false;
  out[0] = current.local;
  out[1] = current.remote;
  current.remote = -1;
  keyPos = (keyPos + 1) % kSlots;
  return true;
}
