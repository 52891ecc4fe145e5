#include "platform/Allocation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(TryAllocate, RunningOutOfMemoryBecomesAStatusAndOtherFailuresPassThrough) {
  std::vector<int> kept;
  EXPECT_EQ(TryAllocate([&] { kept.assign(16, 7); }), S_OK);
  EXPECT_EQ(kept.size(), 16u);
  // A size past the largest a container can hold, and an allocation that fails outright.
  std::vector<int> huge;
  EXPECT_EQ(TryAllocate([&] { huge.reserve(huge.max_size() + 1); }), E_OUTOFMEMORY);
  EXPECT_EQ(TryAllocate([] { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(TryAllocate([] { throw std::bad_array_new_length(); }), E_OUTOFMEMORY);
  // Anything else is no allocation failure and is not hidden as one.
  EXPECT_THROW(TryAllocate([] { throw std::runtime_error("not memory"); }), std::runtime_error);
}

}  // namespace
