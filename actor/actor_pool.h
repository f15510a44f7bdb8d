// actorPool: the store of actor blocks. Each block is raw memory of exactly
// one CActor, allocated from the heap one at a time; the free blocks form a
// singly linked list through their first word. A refill adds 10001 blocks
// when an add finds the list empty, so creating and removing actors touches
// the heap only once per 10001 actors in use.
//
// Blocks handed out are not tracked: the actor manager gives each one back
// (push) when it destroys the actor built in it. Destroying the pool frees
// every block on its free list.
#pragma once

#include <cstddef>

class actorPool {
 public:
  static constexpr std::size_t kRefillBlocks = 10001;

  // Made with one refill.
  actorPool();
  ~actorPool();
  actorPool(const actorPool&) = delete;
  actorPool& operator=(const actorPool&) = delete;

  // A free block, refilling first when there is none; null only when the
  // heap could not supply a single block.
  void* take();
  // Gives a block back, at the head of the free list.
  void push(void* block);

  // Adds up to kRefillBlocks blocks to the free list (fewer when the heap
  // runs out part way); the number added.
  std::size_t refill();

  // Blocks on the free list (for tests).
  std::size_t freeCount() const { return freeCount_; }

 private:
  struct freeBlock {
    freeBlock* next;
  };
  freeBlock* free_list_ = nullptr;
  std::size_t freeCount_ = 0;
};
