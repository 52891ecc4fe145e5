// The module resource table: resources found by module, type and number or name.
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

HINSTANCE Module(std::uintptr_t v) { return reinterpret_cast<HINSTANCE>(v); }

TEST(ResourceTable, FindsByNumberOrNameReplacesAndForgetsUnregisteredModules) {
  HINSTANCE a = Module(0x7000), b = Module(0x7100);
  static const char one[] = "one", two[] = "second", other[] = "b's";
  RegisterModuleResource(a, RT_STRING, MakeIntResource(100), one, 3);
  RegisterModuleResource(a, "REGISTRY", "Script", two, 6);
  RegisterModuleResource(b, RT_STRING, MakeIntResource(100), other, 3);
  HRSRC r = FindResourceA(a, MakeIntResource(100), RT_STRING);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(SizeofResource(a, r), 3u);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(a, r)), "one", 3), 0);
  EXPECT_EQ(FindResourceA(a, "#100", RT_STRING), r);        // "#100" names number 100
  EXPECT_NE(FindResourceA(a, "script", "registry"), nullptr);  // names ignore case
  EXPECT_EQ(FindResourceA(a, MakeIntResource(101), RT_STRING), nullptr);
  EXPECT_EQ(FindResourceA(a, nullptr, RT_STRING), nullptr);
  EXPECT_EQ(LoadResource(b, r), nullptr);  // a handle belongs to its module
  // A second registration of the same key replaces the first.
  RegisterModuleResource(a, RT_STRING, MakeIntResource(100), two, 6);
  HRSRC again = FindResourceA(a, MakeIntResource(100), RT_STRING);
  EXPECT_EQ(SizeofResource(a, again), 6u);
  EXPECT_EQ(LockResource(LoadResource(a, again)), static_cast<const void*>(two));
  UnregisterModuleResources(a);
  EXPECT_EQ(FindResourceA(a, MakeIntResource(100), RT_STRING), nullptr);
  // A handle kept from before reads nothing now.
  EXPECT_EQ(LoadResource(a, again), nullptr);
  EXPECT_EQ(SizeofResource(a, again), 0u);
  EXPECT_EQ(LoadResource(a, reinterpret_cast<HRSRC>(0x1234)), nullptr);  // never one of ours
  EXPECT_NE(FindResourceA(b, MakeIntResource(100), RT_STRING), nullptr);  // b is untouched
  UnregisterModuleResources(b);
}

}  // namespace
