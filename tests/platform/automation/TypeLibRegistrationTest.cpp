// Type library registration against the registry: the exact entries it writes, what
// unregistration leaves of others' entries, and a library found again by another process that
// only knows its GUID and version.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "OndrelSpectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/com/ComPtr.h"
#include "platform/registry/RegistryText.h"
#include "platform/registry/TemporaryRegistry.h"

namespace {

// The path comes from the build as UTF-8 and is converted once, because LoadTypeLib takes UTF-16.
const std::u16string kLibraryFile = Utf8ToUtf16(SPECTREL_TLB_PATH);

// Returns the registry text below the path. A failed export becomes a marker with the status in
// it, so a comparison fails with the reason visible and not with empty text.
std::string Export(const char* path) {
  std::string text;
  LSTATUS status = RegExportText(HKEY_CLASSES_ROOT, path, &text);
  return status == ERROR_SUCCESS ? text : "<status " + std::to_string(status) + ">";
}

// Runs body in a child process and says whether it succeeded there.
template <class Body>
bool InChild(Body body) {
  pid_t child = fork();
  if (child < 0) return false;
  // The child leaves through _exit, so it does not run the exit handlers and static destructors it
  // inherited from the test program.
  if (child == 0) _exit(body() ? 0 : 1);
  int status = 0;
  // A child that was killed by a signal has no exit code, so it counts as a failure like a body
  // that returned false.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loads the library from its real file but records the given path, so the expected registry text
// does not depend on where the build put the file. With no help folder given, registration uses
// the folder of the recorded path.
bool RegisterFromFile(const std::u16string& recordedPath) {
  ComPtr<ITypeLib> lib;
  if (FAILED(LoadTypeLib(kLibraryFile.c_str(), lib.GetAddressOf()))) return false;
  return RegisterTypeLib(lib.Get(), recordedPath.c_str(), nullptr) == S_OK;
}

class TypeLibRegistration : public ::testing::Test {
 protected:
  // A new fixture is built for each test, so every test starts with a store of its own and the
  // exact exports hold no entries from other tests.
  TemporaryRegistry m_store;
};

TEST_F(TypeLibRegistration, WritesTheLibraryAndItsDualAndDispatchInterfaces) {
  ASSERT_TRUE(RegisterFromFile(u"/opt/ondrel/OndrelSpectrel2.so"));
  // Everything sits below the library's GUID and its version. The locale key 409 is hexadecimal
  // without a prefix, and the HELPDIR value is the recorded path without its file name.
  EXPECT_EQ(Export("TypeLib"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0]\n"
            "@=\"OndrelSpectrel 2.0 Type Library\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0\\409]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0\\409\\win64]\n"
            "@=\"/opt/ondrel/OndrelSpectrel2.so\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0\\FLAGS]\n"
            "@=\"0\"\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0\\HELPDIR]\n"
            "@=\"/opt/ondrel\"\n\n");
  // Each interface entry points back to the library by GUID and version, which is what
  // unregistration can later use to tell its own entries from others'.
  EXPECT_EQ(Export("Interface"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\Interface]\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{33FD2D10-39E7-49C7-9F99-122B1A28C413}]\n"
            "@=\"ISpectrel2\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{33FD2D10-39E7-49C7-9F99-122B1A28C413}\\ProxyStubClsid32]\n"
            "@=\"{00020424-0000-0000-C000-000000000046}\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{33FD2D10-39E7-49C7-9F99-122B1A28C413}\\TypeLib]\n"
            "@=\"{0A3B5516-5630-4452-B179-D59AE0E87598}\"\n"
            "\"Version\"=\"2.0\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{4E56C1C9-AF1C-44BD-9720-79F182846E71}]\n"
            "@=\"_ISpectrel2Events\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{4E56C1C9-AF1C-44BD-9720-79F182846E71}\\ProxyStubClsid32]\n"
            "@=\"{00020424-0000-0000-C000-000000000046}\"\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{4E56C1C9-AF1C-44BD-9720-79F182846E71}\\TypeLib]\n"
            "@=\"{0A3B5516-5630-4452-B179-D59AE0E87598}\"\n"
            "\"Version\"=\"2.0\"\n\n");
  // Registering again (from elsewhere) replaces the entries, leaving one set.
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLib(kLibraryFile.c_str(), lib.GetAddressOf()), S_OK);
  // This time a help folder is given, and it is stored as it stands instead of being derived from
  // the path.
  ASSERT_EQ(RegisterTypeLib(lib.Get(), u"/elsewhere/OndrelSpectrel2.so", u"/help"), S_OK);
  std::string again = Export("TypeLib");
  EXPECT_EQ(again.find("/opt/ondrel"), std::string::npos);
  EXPECT_NE(again.find("@=\"/elsewhere/OndrelSpectrel2.so\""), std::string::npos);
  EXPECT_NE(again.find("HELPDIR]\n@=\"/help\""), std::string::npos);
  // There is nothing to record without a path, so null is refused, although a null help folder is
  // accepted.
  EXPECT_EQ(RegisterTypeLib(lib.Get(), nullptr, nullptr), E_INVALIDARG);
}

TEST_F(TypeLibRegistration, UnregistrationRemovesOnlyThisVersionsEntries) {
  ASSERT_TRUE(RegisterFromFile(u"/opt/ondrel/OndrelSpectrel2.so"));
  // Someone else's interface, and an older version of the library, stay.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "Interface\\{0000AAAA-0000-0000-0000-000000000000}\\TypeLib", "",
                                 "{00000000-0000-0000-0000-0000000000BB}"),
            ERROR_SUCCESS);
  // Written by hand, because the library file itself only registers as version 2.0. It shares the
  // GUID key with 2.0, so that key must survive the first removal.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT,
                                 "TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\1.0\\0\\win64", "", "/old.so"),
            ERROR_SUCCESS);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, SYS_WIN64), S_OK);
  EXPECT_EQ(Export("TypeLib"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\1.0]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\1.0\\0]\n\n"
            "[HKEY_CLASSES_ROOT\\TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\1.0\\0\\win64]\n"
            "@=\"/old.so\"\n\n");
  EXPECT_EQ(Export("Interface"),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CLASSES_ROOT\\Interface]\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{0000AAAA-0000-0000-0000-000000000000}]\n\n"
            "[HKEY_CLASSES_ROOT\\Interface\\{0000AAAA-0000-0000-0000-000000000000}\\TypeLib]\n"
            "@=\"{00000000-0000-0000-0000-0000000000BB}\"\n\n");
  // The version is already gone, so a second removal reports that and does not pass as a success.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
  // With the last version the library's own key goes too.
  ASSERT_EQ(UnRegisterTypeLib(LIBID_OndrelSPECTREL2Lib, 1, 0, 0, SYS_WIN64), S_OK);
  EXPECT_EQ(Export("TypeLib"), "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\TypeLib]\n\n");
}

TEST_F(TypeLibRegistration, AnotherProcessLoadsTheRegisteredLibraryFromItsFile) {
  // Registered by a child; this process never saw the library.
  ASSERT_TRUE(InChild([] { return RegisterFromFile(kLibraryFile); }));
  struct Case {
    WORD major;
    WORD minor;
    LCID lcid;
    HRESULT status;
  } cases[] = {
      {2, 0, 0x409, S_OK},
      {2, 0, 0, S_OK},       // neutral takes the locale there is
      {2, 0, 0x809, S_OK},   // another English takes the language's
      {2, 1, 0x409, TYPE_E_LIBNOTREGISTERED},
      {1, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
      {3, 0, 0x409, TYPE_E_LIBNOTREGISTERED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " " + std::to_string(c.lcid));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, c.major, c.minor, c.lcid, lib.GetAddressOf()), c.status);
    // A refused load leaves no library to ask for its interfaces.
    if (c.status != S_OK) continue;
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_ISpectrel2, info.GetAddressOf()), S_OK);
  }
  // Asked again, the same library object.
  ComPtr<ITypeLib> first, second;
  // The first pointer is still held during the second load, so equal addresses mean one shared
  // object and not reused memory.
  ASSERT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, first.GetAddressOf()), S_OK);
  ASSERT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, second.GetAddressOf()), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
}

TEST_F(TypeLibRegistration, AFileThatIsGoneOrHoldsAnotherLibraryIsRefused) {
  const std::string versionKey = "TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}\\2.0\\409\\win64";
  ComPtr<ITypeLib> lib;
  // The entry is written by hand, so the registry lookup succeeds and the failure comes from the
  // file that is not there.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, versionKey.c_str(), "", m_store.Folder() + "/gone.tlb"),
            ERROR_SUCCESS);
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, lib.GetAddressOf()), TYPE_E_CANTLOADLIBRARY);
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, versionKey.c_str(), "", "stdole2.tlb"), ERROR_SUCCESS);
  // This file holds a library with another GUID. Handing it out would give the caller the wrong
  // types, so the requested library counts as not registered and the pointer stays empty.
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, lib.GetAddressOf()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_FALSE(lib);
  // A store that cannot be read is the registry's failure, not a missing library.
  m_store.Use(m_store.Folder());
  // The store is now a folder, which cannot be read as a registry file.
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, lib.GetAddressOf()), TYPE_E_REGISTRYACCESS);
  ComPtr<ITypeLib> library;
  // Loading by path needs no registry and still works, so the failure of the registration that
  // follows comes from the store alone.
  ASSERT_EQ(LoadTypeLib(kLibraryFile.c_str(), library.GetAddressOf()), S_OK);
  EXPECT_EQ(RegisterTypeLib(library.Get(), u"/x.so", nullptr), TYPE_E_REGISTRYACCESS);
}

}  // namespace
