// Sample blocks and refresh ticks must not allocate: this binary counts every allocation made
// through operator new while a block is analysed or a tick runs.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/ReplacedOperatorNew.h"
#include "tests/engine/InspectableEngine.h"
#include "tests/engine/TestSupport.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* TestAllocate(std::size_t size, std::size_t alignment) {
  ++g_allocations;
  return replaced_new::Allocate(size, alignment);
}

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
