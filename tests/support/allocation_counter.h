// Counts every C++ heap allocation of the process, so that a test or a
// benchmark can show that a hot path allocates nothing.
//
// The header replaces the global allocation functions: include it in exactly
// one source file of an executable. Read the count before and after the code
// under test; the difference is what that code allocated.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline std::atomic<long> count{0};
inline long allocations() { return count.load(std::memory_order_relaxed); }
}  // namespace allocation_counter

// GCC cannot see that these replacements pair malloc with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  allocation_counter::count.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
