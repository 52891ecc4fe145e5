// Type libraries loaded by a module's path: the module's type library resource is read, and a
// module is loaded only when a caller names it, never because a library's bytes do.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "Spectrel2TypeLibFile.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/automation/TypeLibFormat.h"
#include "platform/com/ComPtr.h"

namespace {

HRESULT LoadFromPath(const std::string& path, ITypeLib** lib) {
  const std::u16string wide = Utf8ToUtf16(path);
  return LoadTypeLib(wide.c_str(), lib);
}

// A library of no types of its own that imports one library from `file`, under a GUID no
// registry knows, so that the import is looked for in that file alone.
std::vector<unsigned char> LibraryImporting(const std::string& file) {
  std::vector<unsigned char> b(ondrel::typelib::Magic, ondrel::typelib::Magic + 4);
  auto u16 = [&](std::uint16_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(static_cast<std::uint16_t>(v));
    u16(static_cast<std::uint16_t>(v >> 16));
  };
  auto guid = [&](std::uint32_t first) {
    u32(first);
    u16(0x1234);
    u16(0x5678);
    for (unsigned char c : {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}) b.push_back(c);
  };
  auto str = [&](const std::string& s) {
    u16(static_cast<std::uint16_t>(s.size()));
    for (char c : s) b.push_back(static_cast<unsigned char>(c));
  };
  u16(ondrel::typelib::FormatVersion);
  guid(0x0D0D0D01);  // the library
  u16(1);
  u16(0);
  u32(0);
  u16(0);
  str("Importer");
  u16(ondrel::typelib::NoString);
  u16(1);            // one import
  guid(0x0D0D0D02);  // known to no registry
  u16(2);
  u16(0);
  str(file);
  u16(0);  // externs
  u16(0);  // types
  return b;
}

TEST(TypeLibModule, AModulePathGivesTheLibraryOfItsResourceAndAModuleWithoutOneIsRefused) {
  ComPtr<ITypeLib> fromModule;
  ASSERT_EQ(LoadFromPath(SPECTREL_MODULE_PATH, OutPtr(fromModule)), S_OK);
  ComPtr<ITypeLib> fromFile;
  ASSERT_EQ(LoadSpectrel2TypeLib(OutPtr(fromFile)), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(fromModule->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OndrelSPECTREL2Lib));
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  fromModule->ReleaseTLibAttr(attr);
  EXPECT_EQ(fromModule->GetTypeInfoCount(), fromFile->GetTypeInfoCount());
  // The library outlives the module, which was unloaded again once it was read.
  ComPtr<ITypeInfo> control;
  ASSERT_EQ(fromModule->GetTypeInfoOfGuid(IID_ISpectrel2, OutPtr(control)), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(control->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Utf16ToUtf8({name, SysStringLen(name)}), "ISpectrel2");
  SysFreeString(name);

  // The platform library is a module with no type library resource.
  ITypeLib* none = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadFromPath(PLATFORM_MODULE_PATH, &none), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(LoadTypeLibFromModule(nullptr, &none), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(LoadTypeLibFromModule(nullptr, nullptr), E_POINTER);
}

// A library names its imports' files in its own bytes, which may come from anywhere: loading
// a module named there would run that module's code.
TEST(TypeLibModule, AnImportIsReadFromALibraryFileButNeverLoadedFromAModule) {
  for (const auto& [file, expected] : {std::pair<std::string, HRESULT>{SPECTREL_TLB_PATH, S_OK},
                                       {SPECTREL_MODULE_PATH, TYPE_E_CANTLOADLIBRARY},
                                       {PLATFORM_MODULE_PATH, TYPE_E_CANTLOADLIBRARY}}) {
    const std::vector<unsigned char> bytes = LibraryImporting(file);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadTypeLibFromMemory(bytes.data(), bytes.size(), OutPtr(lib)), expected) << file;
  }
}

}  // namespace
