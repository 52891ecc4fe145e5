// Blocks whose descriptors are odd but honest: the engine reads no element beyond those the
// descriptor gives, whatever its bounds.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/automation/SafeArray.h"
#include "tests/engine/InspectableEngine.h"

namespace {

// A descriptor of one dimension of 16-bit elements over exactly the bytes it gives.
struct Descriptor {
  Descriptor(ULONG elements, LONG lowerBound) : values(elements ? elements : 1, 1000) {
    array.cDims = 1;
    array.cbElements = sizeof(SHORT);
    array.rgsabound[0] = SAFEARRAYBOUND{elements, lowerBound};
    array.pvData = values.data();
  }
  std::vector<SHORT> values;
  SAFEARRAY array{};
};

TEST(ArrayDescriptors, BoundsAtTheEdgesOfTheRangeNeverReadPastTheElements) {
  // An empty dimension at the lowest lower bound has an upper bound below the range (one
  // wrapped round would make it the largest); a dimension ending past the range likewise.
  struct Case {
    ULONG elements;
    LONG lowerBound;
    bool block;  // read as a block of samples
  } cases[] = {{0, INT_MIN, false}, {2, INT_MAX, false}, {1, INT_MAX, false}, {4, INT_MIN, true}, {3, INT_MAX - 2, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.elements << " from " << k.lowerBound);
    InspectableEngine c;
    c.format.channels = 1;
    c.MarkBuffers();
    Descriptor d(k.elements, k.lowerBound);
    SAFEARRAY* array = &d.array;
    EXPECT_EQ(c.Send(&array), S_OK);
    EXPECT_EQ(d.array.cLocks, 0u);
    // A block leaves its samples; no block resets every buffer from its first element.
    EXPECT_EQ(c.Buffer(0)[0] != -400.0f, k.block);
  }
  SAFEARRAY* wrapped = nullptr;
  Descriptor edge(0, INT_MIN);
  wrapped = &edge.array;
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(wrapped, 1, &upper), DISP_E_OVERFLOW);
  Descriptor top(1, INT_MAX);
  EXPECT_EQ(SafeArrayGetUBound(&top.array, 1, &upper), S_OK);
  EXPECT_EQ(upper, INT_MAX);
}

}  // namespace
