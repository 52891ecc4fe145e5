/*
 * Pins values callers depend on: the sign bit of a status separates success from failure, so
 * S_FALSE still succeeds, and the standard OLE identifiers share a tail and differ in Data1.
 */
#include "platform/Status.h"
#include "platform/com/Unknown.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

TEST(Status, SuccessAndFailureFollowTheSignBit) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_EQ(static_cast<std::uint32_t>(DISP_E_TYPEMISMATCH), 0x80020005u);
  EXPECT_EQ(OndrelPlatformVersion(), 1);
}

TEST(Guid, OleInterfaceIdentifiersHaveTheStandardTail) {
  EXPECT_EQ(IID_IClassFactory.Data1, 1u);
  EXPECT_EQ(IID_IUnknown.Data4[0], 0xC0);
  EXPECT_EQ(IID_IUnknown.Data4[7], 0x46);
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));
  EXPECT_TRUE(IsEqualIID(IID_IUnknown, MakeOleGuid(0)));
}
