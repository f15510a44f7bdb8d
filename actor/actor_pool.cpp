// actorPool: refilling, taking and returning actor blocks.
#include "actor/actor_pool.h"

#include <new>

#include "actor/actor.h"

static_assert(sizeof(CActor) >= sizeof(void*), "a free block holds the next block's address");
static_assert(alignof(CActor) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "plain new aligns a block for an actor");

actorPool::actorPool() { refill(); }

actorPool::~actorPool() {
  while (free_list_) {
    // The link lives inside the block itself, so it has to be read before the block is freed.
    freeBlock* next = free_list_->next;
    ::operator delete(static_cast<void*>(free_list_));
    free_list_ = next;
  }
}

std::size_t actorPool::refill() {
  std::size_t added = 0;
  for (; added < kRefillBlocks; ++added) {
    void* block;
    try {
      block = ::operator new(sizeof(CActor));
    } catch (const std::bad_alloc&) {
      break;  // what was added so far serves; add reports when nothing was
    }
    // Each block is linked as soon as it is allocated, so when the heap runs out part way the
    // blocks gained so far are already on the list.
    push(block);
  }
  return added;
}

void* actorPool::take() {
  if (!free_list_ && refill() == 0) return nullptr;
  freeBlock* block = free_list_;
  free_list_ = block->next;
  --freeCount_;
  return block;
}

void actorPool::push(void* block) {
  // The initializer reads the old head before the assignment replaces it; the link overwrites the
  // block's first bytes.
  free_list_ = ::new (block) freeBlock{free_list_};
  ++freeCount_;
}
