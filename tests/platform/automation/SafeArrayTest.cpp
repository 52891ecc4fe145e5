/*
 * Checks the safe array calls from creation to destruction: the shape and zeroed data of new
 * arrays, how bounds map to dimension numbers, and which arguments are refused. Arrays made here
 * are read both through the calls and directly through the descriptor's fields, so the memory
 * layout is tested too. Access to the data is counted as a lock, and an array can be destroyed
 * only after each access has been undone. Copies must own separate data, and a descriptor filled
 * in by hand must work with the same calls.
 */
#include "platform/automation/SafeArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr VARTYPE VtI2 = 2, VtI4 = 3, VtR8 = 5, VtBstr = 8, VtVariant = 12, VtUI1 = 17, VtDecimal = 14;

TEST(SafeArray, VectorDescribesItsTypeBoundsAndZeroedData) {
  SAFEARRAY* a = SafeArrayCreateVector(VtI2, 0, 1024);
  ASSERT_NE(a, nullptr);
  // Both start at -1, which is neither expected answer, so the calls must really write 0 and 0 +
  // 1024 - 1 = 1023.
  LONG lower = -1, upper = -1;
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  EXPECT_EQ(SafeArrayGetElemsize(a), 2u);
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 1023);
  EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VtI2);
  const auto* data = static_cast<const std::int16_t*>(a->pvData);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(data[i], 0);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, ElementSizesFollowTheType) {
  const std::pair<VARTYPE, UINT> cases[] = {{VtUI1, 1}, {VtI2, 2}, {VtI4, 4}, {VtR8, 8}, {VtDecimal, 16}};
  for (auto [vt, size] : cases) {
    SAFEARRAY* a = SafeArrayCreateVector(vt, 0, 3);
    ASSERT_NE(a, nullptr) << vt;
    EXPECT_EQ(SafeArrayGetElemsize(a), size) << vt;
    SafeArrayDestroy(a);
  }
  // Strings and variants are real automation types but are not supported as elements here. They
  // get a null array, just like the numbers 0 and 999.
  for (VARTYPE unsupported : {VtBstr, VtVariant, VARTYPE{0}, VARTYPE{999}}) {
    EXPECT_EQ(SafeArrayCreateVector(unsupported, 0, 3), nullptr) << unsupported;
  }
}

TEST(SafeArray, DimensionsAreNumberedFromTheLeftmost) {
  // Each pair is an element count and a lower bound, and the upper bound is lower + count - 1. The
  // pairs therefore span 1 to 2, -4 to -2 and 10 to 14.
  SAFEARRAYBOUND bounds[3] = {{2, 1}, {3, -4}, {5, 10}};
  SAFEARRAY* a = SafeArrayCreate(VtI4, 3, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 3u);
  const LONG expectedLower[] = {1, -4, 10}, expectedUpper[] = {2, -2, 14};
  for (UINT d = 1; d <= 3; ++d) {
    LONG lower = 0, upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(a, d, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(a, d, &upper), S_OK);
    EXPECT_EQ(lower, expectedLower[d - 1]);
    EXPECT_EQ(upper, expectedUpper[d - 1]);
  }
  EXPECT_EQ(a->rgsabound[0].cElements, 5u) << "the rightmost dimension is stored first";
  SafeArrayDestroy(a);
}

TEST(SafeArray, BadArgumentsAreRefused) {
  SAFEARRAY* a = SafeArrayCreateVector(VtI2, 0, 4);
  LONG bound = 0;
  void* data = nullptr;
  EXPECT_EQ(SafeArrayGetUBound(nullptr, 1, &bound), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, nullptr), E_INVALIDARG);
  // Dimensions count from 1, so for a vector both 0 and 2 are out of range.
  EXPECT_EQ(SafeArrayGetUBound(a, 0, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &bound), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(a, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED) << "nothing to unaccess";
  EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
  EXPECT_EQ(SafeArrayGetElemsize(nullptr), 0u);
  EXPECT_EQ(SafeArrayCreate(VtI2, 0, nullptr), nullptr);
  // The element count alone is close to 2 to the 64th, and 8 bytes each takes the size past 64
  // bits. A wrapped product could look small enough to allocate.
  SAFEARRAYBOUND huge[2] = {{0xFFFFFFFF, 0}, {0xFFFFFFFF, 0}};
  EXPECT_EQ(SafeArrayCreate(VtR8, 2, huge), nullptr) << "sizes beyond memory fail instead of overflowing";
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  SafeArrayDestroy(a);
}

TEST(SafeArray, EmptyDimensionHasItsUpperBoundBelowItsLowerBound) {
  SAFEARRAY* a = SafeArrayCreateVector(VtI2, 0, 0);
  ASSERT_NE(a, nullptr);
  LONG upper = 0;
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
  // An empty array is valid and not an error: 0 + 0 - 1 = -1, so a loop from lower to upper runs
  // zero times.
  EXPECT_EQ(upper, -1);
  SafeArrayDestroy(a);
}

TEST(SafeArray, AccessLocksTheArrayAgainstDestruction) {
  SAFEARRAY* a = SafeArrayCreateVector(VtI2, 0, 8);
  void* first = nullptr;
  void* second = nullptr;
  EXPECT_EQ(SafeArrayAccessData(a, &first), S_OK);
  EXPECT_EQ(first, a->pvData);
  // The second access raises the lock count to 2, so one unaccess is not enough and the array
  // still refuses to be destroyed.
  EXPECT_EQ(SafeArrayAccessData(a, &second), S_OK) << "accesses nest";
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

TEST(SafeArray, CopyHasItsOwnDataWithTheSameBoundsAndValues) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {3, 1}};
  SAFEARRAY* a = SafeArrayCreate(VtI2, 2, bounds);
  auto* data = static_cast<std::int16_t*>(a->pvData);
  // Fills in six different values from -20 to 35, so a copy with misplaced elements would not
  // compare equal.
  for (int i = 0; i < 6; ++i) data[i] = static_cast<std::int16_t>(i * 11 - 20);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pvData, a->pvData);
  // Six elements of 2 bytes each make 12.
  EXPECT_EQ(std::memcmp(copy->pvData, a->pvData, 12), 0);
  LONG lower = 0;
  SafeArrayGetLBound(copy, 2, &lower);
  EXPECT_EQ(lower, 1);
  data[0] = 99;
  EXPECT_EQ(static_cast<std::int16_t*>(copy->pvData)[0], -20);
  // Starts out pointing at a real array, so the null afterwards shows that copying nothing still
  // sets the result.
  SAFEARRAY* none = a;
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(SafeArrayCopy(a, nullptr), E_INVALIDARG);
  SafeArrayDestroy(a);
  SafeArrayDestroy(copy);
}

TEST(SafeArray, HandMadeDescriptorsAreReadThroughTheSameCalls) {
  // A host may describe its own memory; the bounds calls read the descriptor alone.
  std::int16_t samples[6] = {1, 2, 3, 4, 5, 6};
  SAFEARRAY a{};
  a.cDims = 1;
  a.fFeatures = FADF_STATIC;
  a.cbElements = 2;
  a.pvData = samples;
  // The structure has room for one bound, so a one-dimensional descriptor needs no extra memory
  // behind it. Six elements from 0 give the upper bound 5.
  a.rgsabound[0] = {6, 0};
  LONG upper = 0;
  VARTYPE vt = 0;
  EXPECT_EQ(SafeArrayGetUBound(&a, 1, &upper), S_OK);
  EXPECT_EQ(upper, 5);
  EXPECT_EQ(SafeArrayGetVartype(&a, &vt), E_INVALIDARG) << "no type is recorded";
  void* data = nullptr;
  EXPECT_EQ(SafeArrayAccessData(&a, &data), S_OK);
  EXPECT_EQ(data, samples);
  EXPECT_EQ(SafeArrayUnaccessData(&a), S_OK);
}

}  // namespace
