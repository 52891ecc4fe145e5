// Sample blocks and refresh ticks must not allocate: this binary counts every allocation made
// through operator new while a block is analysed or a tick runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "tests/engine/InspectableEngine.h"
#include "tests/engine/TestSupport.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

// The replacements pair malloc with free themselves; the compiler cannot see that across the
// inlined standard library.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
void* Counted(std::size_t size, std::size_t alignment) {
  ++g_allocations;
  size = size ? size : 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void* OrThrow(void* p) {
  if (!p) throw std::bad_alloc();
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return OrThrow(Counted(size, 0)); }
void* operator new[](std::size_t size) { return OrThrow(Counted(size, 0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Counted(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Counted(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return OrThrow(Counted(size, static_cast<std::size_t>(a))); }
void* operator new[](std::size_t size, std::align_val_t a) { return OrThrow(Counted(size, static_cast<std::size_t>(a))); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Counted(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Counted(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

TEST(NoAllocation, BlocksAndTicksAllocateNothing) {
  for (LONG n : {64, 1024, 16384}) {
    for (LONG window : {0, 3, 4}) {
      for (LONG channels : {1, 2}) {
        InspectableEngine c;
        c.SetSize(n);
        c.format.windowType = window;
        c.format.channels = channels;
        testing_support::Block full(testing_support::Sine(static_cast<std::size_t>(n * channels), 0.01, 9000));
        testing_support::Block shortBlock(testing_support::Sine(100, 0.02, 9000));
        const long before = g_allocations.load();
        c.Send(full.Ref());
        c.TickOnce();
        c.Send(shortBlock.Ref());
        c.TickOnce();
        c.SetMode(0);
        c.Send(full.Ref());
        EXPECT_EQ(g_allocations.load(), before) << "N " << n << " window " << window << " channels " << channels;
      }
    }
  }
}

}  // namespace
