// Memory for the completion handlers of the link's reads or of its writes,
// so that a synchronised frame's key line and the peer's reply allocate
// nothing once the link runs.
//
// Each kind has at most one operation in flight at a time (one read loop,
// one write in flight). An operation holds a block while it waits; when it
// completes on its strand, the strand's own scheduling takes a second block
// for a moment, and asio frees each before it calls the handler that may
// start the next operation. So a few blocks serve every operation of the
// kind in turn. An operation that finds them all taken (the last read of a
// dropped socket overlapping the first of a new one) or too small gets
// ordinary heap memory.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

class handlerMemory {
 public:
  handlerMemory() = default;
  handlerMemory(const handlerMemory&) = delete;
  handlerMemory& operator=(const handlerMemory&) = delete;

  void* allocate(std::size_t size) {
    if (size <= kBlockBytes) {
      for (block& b : blocks_) {
        bool expected = false;
        if (b.inUse.compare_exchange_strong(expected, true, std::memory_order_acquire)) return b.bytes;
      }
    }
    return ::operator new(size);
  }
  void deallocate(void* pointer) {
    for (block& b : blocks_) {
      if (pointer == b.bytes) {
        b.inUse.store(false, std::memory_order_release);
        return;
      }
    }
    ::operator delete(pointer);
  }

 private:
  static constexpr std::size_t kBlockBytes = 1024;
  struct block {
    alignas(std::max_align_t) unsigned char bytes[kBlockBytes];
    std::atomic<bool> inUse{false};
  };
  block blocks_[3];
};

template <class T>
class handlerAllocator {
 public:
  using value_type = T;
  explicit handlerAllocator(handlerMemory& memory) noexcept : memory_(&memory) {}
  template <class U>
  handlerAllocator(const handlerAllocator<U>& other) noexcept : memory_(other.memory_) {}
  T* allocate(std::size_t n) { return static_cast<T*>(memory_->allocate(sizeof(T) * n)); }
  void deallocate(T* pointer, std::size_t) noexcept { memory_->deallocate(pointer); }
  template <class U>
  bool operator==(const handlerAllocator<U>& other) const noexcept {
    return memory_ == other.memory_;
  }

 private:
  template <class>
  friend class handlerAllocator;
  handlerMemory* memory_;
};

// A completion handler whose operations take their memory from `memory`.
template <class Handler>
class allocatingHandler {
 public:
  using allocator_type = handlerAllocator<Handler>;
  allocatingHandler(handlerMemory& memory, Handler handler) : memory_(&memory), handler_(std::move(handler)) {}
  allocator_type get_allocator() const noexcept { return allocator_type(*memory_); }
  template <class... Args>
  void operator()(Args&&... args) {
    handler_(std::forward<Args>(args)...);
  }

 private:
  handlerMemory* memory_;
  Handler handler_;
};

template <class Handler>
allocatingHandler<Handler> usingMemory(handlerMemory& memory, Handler handler) {
  return allocatingHandler<Handler>(memory, std::move(handler));
}
