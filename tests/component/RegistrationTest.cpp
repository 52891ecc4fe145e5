// The module registering itself: the exact entries DllRegisterServer writes, compared against a
// table; registering twice; what unregistration leaves; the module's resources; the control
// created by name (here, and in a fresh process that never saw the module's path), unloaded once
// unused and loaded again; a double click arriving as MouseDblClick.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/StringResources.h"
#include "platform/automation/TypeInfo.h"
#include "platform/com/Creation.h"
#include "platform/com/Memory.h"
#include "platform/com/Modules.h"
#include "platform/gdi/Gdi.h"
#include "platform/registry/Registry.h"
#include "platform/registry/TemporaryRegistry.h"
#include "tools/container/Container.h"
#include "tools/container/Spectrel2EventSink.h"

namespace {

using EntryPoint = HRESULT (*)();

// canonical() resolves symlinks and relative parts, because this string is compared character for
// character with registry values and with ModuleFileName. It throws if the module does not exist,
// before any test starts.
const std::string kModule = std::filesystem::canonical(SPECTREL_MODULE_PATH).string();

// Every key and value below HKEY_CLASSES_ROOT, one line each: "path" for a key,
// "path|name=value" for a string value ("@" for the default value).
void ListTree(HKEY key, const std::string& path, std::vector<std::string>* lines) {
  // The root is passed as an empty path and gets no line of its own, so top-level keys are listed
  // without a leading backslash.
  if (!path.empty()) lines->push_back(path);
  char name[512];
  BYTE data[1024];
  for (DWORD i = 0;; ++i) {
    // The lengths are both input and output: each call overwrites them with what it returned, so
    // they go back to the full buffer sizes on every pass.
    DWORD nameLength = sizeof name, dataLength = sizeof data, type = 0;
    if (RegEnumValue(key, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    // Only strings are shown by content. Another type becomes a marker, such as "<type 4>" for a
    // REG_DWORD, so a value written with the wrong type shows up as a mismatch in the comparison.
    const std::string value = type == REG_SZ ? std::string(reinterpret_cast<char*>(data)) : "<type " + std::to_string(type) + ">";
    lines->push_back(path + "|" + (name[0] ? name : "@") + "=" + value);
  }
  for (DWORD i = 0;; ++i) {
    DWORD nameLength = sizeof name;
    if (RegEnumKeyEx(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY child = nullptr;
    // ASSERT_EQ returns from the enclosing function and so needs a void one, which is why the
    // lines leave through a pointer. A failure here ends only this level of the recursion, and the
    // callers go on.
    ASSERT_EQ(RegOpenKeyEx(key, name, 0, KEY_READ, &child), ERROR_SUCCESS);
    // Passes the child's full path down: "CLSID" below the root stays "CLSID", and a key "Control"
    // below "CLSID\{...}" becomes "CLSID\{...}\Control".
    ListTree(child, path.empty() ? name : path + "\\" + name, lines);
    RegCloseKey(child);
  }
}

std::vector<std::string> ClassesRoot() {
  std::vector<std::string> lines;
  ListTree(HKEY_CLASSES_ROOT, "", &lines);
  // Sorted so that comparisons depend neither on the order in which the registry enumerates keys
  // nor on values being listed before subkeys.
  std::sort(lines.begin(), lines.end());
  return lines;
}

// What registration writes, spelled out.
std::vector<std::string> ExpectedEntries() {
  const std::string c = "CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}";
  const std::string lib = "TypeLib\\{0A3B5516-5630-4452-B179-D59AE0E87598}";
  // HELPDIR is expected to name the folder the module lies in, while win64 and InprocServer32 name
  // the module file itself.
  const std::string folder = std::filesystem::path(kModule).parent_path().string();
  // Every key needs its own line besides the lines of its values. Keys without any value, such as
  // Programmable or Insertable, and the shared roots CLSID, TypeLib and Interface therefore appear
  // as bare paths.
  std::vector<std::string> lines = {
      "OndrelSpectrel2.Spectrel2.2",
      "OndrelSpectrel2.Spectrel2.2|@=OndrelSpectrel2 Class",
      "OndrelSpectrel2.Spectrel2.2\\CLSID",
      "OndrelSpectrel2.Spectrel2.2\\CLSID|@={F9C9C079-500A-4AD5-86C4-75DD4FC48892}",
      "OndrelSpectrel2.Spectrel2",
      "OndrelSpectrel2.Spectrel2|@=OndrelSpectrel2 Class",
      "OndrelSpectrel2.Spectrel2\\CLSID",
      "OndrelSpectrel2.Spectrel2\\CLSID|@={F9C9C079-500A-4AD5-86C4-75DD4FC48892}",
      "OndrelSpectrel2.Spectrel2\\CurVer",
      "OndrelSpectrel2.Spectrel2\\CurVer|@=OndrelSpectrel2.Spectrel2.2",
      "CLSID",
      c,
      c + "|@=OndrelSpectrel2 Class",
      c + "\\ProgID",
      c + "\\ProgID|@=OndrelSpectrel2.Spectrel2.2",
      c + "\\VersionIndependentProgID",
      c + "\\VersionIndependentProgID|@=OndrelSpectrel2.Spectrel2",
      c + "\\Programmable",
      c + "\\InprocServer32",
      c + "\\InprocServer32|@=" + kModule,
      c + "\\InprocServer32|ThreadingModel=Apartment",
      c + "\\Control",
      c + "\\Insertable",
      c + "\\ToolboxBitmap32",
      c + "\\ToolboxBitmap32|@=" + kModule + ", 101",
      c + "\\MiscStatus",
      c + "\\MiscStatus|@=0",
      c + "\\MiscStatus\\1",
      c + "\\MiscStatus\\1|@=131473",
      c + "\\TypeLib",
      c + "\\TypeLib|@={0A3B5516-5630-4452-B179-D59AE0E87598}",
      c + "\\Version",
      c + "\\Version|@=2.0",
      "TypeLib",
      lib,
      lib + "\\2.0",
      lib + "\\2.0|@=OndrelSpectrel 2.0 Type Library",
      lib + "\\2.0\\409",
      lib + "\\2.0\\409\\win64",
      lib + "\\2.0\\409\\win64|@=" + kModule,
      lib + "\\2.0\\FLAGS",
      lib + "\\2.0\\FLAGS|@=0",
      lib + "\\2.0\\HELPDIR",
      lib + "\\2.0\\HELPDIR|@=" + folder,
      "Interface",
  };
  // The first element spells out its pair type because the loop cannot deduce one from nested
  // braces alone; the second then follows it.
  for (const auto& [iid, name] : {std::pair<std::string, std::string>{"{33FD2D10-39E7-49C7-9F99-122B1A28C413}", "ISpectrel2"},
                                  {"{4E56C1C9-AF1C-44BD-9720-79F182846E71}", "_ISpectrel2Events"}}) {
    const std::string key = "Interface\\" + iid;
    // Seven lines for each interface: the key and its name, the proxy key and its class, and the
    // TypeLib key with its default value and Version.
    lines.insert(lines.end(), {key, key + "|@=" + name, key + "\\ProxyStubClsid32",
                               key + "\\ProxyStubClsid32|@={00020424-0000-0000-C000-000000000046}", key + "\\TypeLib",
                               key + "\\TypeLib|@={0A3B5516-5630-4452-B179-D59AE0E87598}", key + "\\TypeLib|Version=2.0"});
  }
  // The same ordering as in ClassesRoot, so the two vectors can be compared element by element.
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool ModuleLoaded() {
  // RTLD_NOLOAD yields a handle only if the module is already in the process and never loads it. A
  // successful call still adds a reference, so the handle must be closed again or this probe would
  // itself keep the module loaded.
  void* handle = dlopen(kModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Calls one of the module's registration entry points in a child process, so that this process
// never loads the module by its path.
HRESULT InChild(const char* entry) {
  // The parent later reads the child's entries with its own registry calls, so this relies on a
  // registry store that both processes share.
  pid_t child = fork();
  if (child < 0) return E_FAIL;
  if (child == 0) {
    void* module = dlopen(kModule.c_str(), RTLD_NOW | RTLD_LOCAL);
    // A module that does not load or an entry point that is not found leaves call null, which ends
    // in exit status 1 just like a failed registration.
    auto call = module ? reinterpret_cast<EntryPoint>(dlsym(module, entry)) : nullptr;
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // the test process. Only success or failure crosses the process boundary: any result other
    // than S_OK, even another success code, becomes 1.
    _exit(call && call() == S_OK ? 0 : 1);
  }
  int status = 0;
  // A child that was killed by a signal did not exit normally and counts as a failure too.
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

// googletest builds a new fixture for each test, so each one has its own m_store. As a member, the
// store exists before SetUp runs and outlasts TearDown, so it is still there while modules are
// unloaded.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
  }
  void TearDown() override {
    // Gives modules without live objects the chance to unload while COM is still initialised, so
    // it has to come before CoUninitialize.
    CoFreeUnusedLibraries();
    CoUninitialize();
  }

  TemporaryRegistry m_store;
};

TEST_F(RegistrationTest, WritesExactlyTheClassAndTypeLibraryEntries) {
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  // Comparing the whole tree catches an entry too many as well as a missing or different one. It
  // also requires the store to be empty at the start.
  EXPECT_EQ(ClassesRoot(), ExpectedEntries());
  // Twice registered leaves one set.
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  EXPECT_EQ(ClassesRoot(), ExpectedEntries());
}

TEST_F(RegistrationTest, UnregistrationRemovesTheClassKeyButKeepsTheClsidRoot) {
  // A class belonging to somebody else, there to show that neither registration nor unregistration
  // touches its neighbours under CLSID.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-00000000CAFE}", "", "another"),
            ERROR_SUCCESS);
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  // Stale entries below the forcibly rewritten keys do not survive a registration.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "CLSID\\{F9C9C079-500A-4AD5-86C4-75DD4FC48892}\\Control\\Old", "",
                                 "stale"),
            ERROR_SUCCESS);
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  // The usual entries plus the two lines of the foreign class. The stale key is left out on
  // purpose, so its survival would break the equality.
  std::vector<std::string> expected = ExpectedEntries();
  expected.push_back("CLSID\\{00000000-0000-0000-0000-00000000CAFE}");
  expected.push_back("CLSID\\{00000000-0000-0000-0000-00000000CAFE}|@=another");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ClassesRoot(), expected);

  ASSERT_EQ(InChild("DllUnregisterServer"), S_OK);
  // Five lines remain: the three root keys, although two of them are now empty, and the foreign
  // class with its value. Both program names, the control's class, its type library and its
  // interfaces must be gone.
  EXPECT_EQ(ClassesRoot(), (std::vector<std::string>{"CLSID", "CLSID\\{00000000-0000-0000-0000-00000000CAFE}",
                                                     "CLSID\\{00000000-0000-0000-0000-00000000CAFE}|@=another",
                                                     "Interface", "TypeLib"}));
  // Unregistering what is gone already succeeds and changes nothing.
  ASSERT_EQ(InChild("DllUnregisterServer"), S_OK);
  EXPECT_EQ(ClassesRoot().size(), 5u);
}

TEST_F(RegistrationTest, VersionIndependentNameResolvesThroughCurVer) {
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  std::string current;
  ASSERT_EQ(RegGetValueString(HKEY_CLASSES_ROOT, "OndrelSpectrel2.Spectrel2\\CurVer", "", &current), ERROR_SUCCESS);
  EXPECT_EQ(current, "OndrelSpectrel2.Spectrel2.2");
  // The version-independent name's own CLSID is not what decides: only CurVer is followed.
  ASSERT_EQ(RegSetKeyValueString(HKEY_CLASSES_ROOT, "OndrelSpectrel2.Spectrel2\\CLSID", "",
                                 "{00000000-0000-0000-0000-000000000000}"),
            ERROR_SUCCESS);
  CLSID clsid{};
  // The lookup goes from the name through CurVer to "OndrelSpectrel2.Spectrel2.2" and takes the
  // CLSID stored there. That key was not altered above, so the right class can only have come by
  // this route.
  ASSERT_EQ(CLSIDFromProgID(u"OndrelSpectrel2.Spectrel2", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_Spectrel2));
  LPOLESTR name = nullptr;
  // The way back gives the versioned name, which is what the class's ProgID entry holds. The
  // string is allocated for the caller, who must release it with CoTaskMemFree.
  ASSERT_EQ(ProgIDFromCLSID(CLSID_Spectrel2, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"OndrelSpectrel2.Spectrel2.2");
  CoTaskMemFree(name);
}

TEST_F(RegistrationTest, ModuleCarriesItsResourcesFoundByTypeAndNumber) {
  HMODULE module = LoadLibrary(kModule.c_str());
  ASSERT_NE(module, nullptr) << ModuleErrorText();
  EXPECT_EQ(ModuleFileName(module), kModule);
  // Returns null for a missing resource and then leaves size as it was. The pointer refers to
  // memory belonging to the module, so it may be used only until FreeLibrary; nothing has to be
  // freed for it.
  auto bytes = [&](LPCSTR type, WORD id, DWORD* size) -> const unsigned char* {
    HRSRC resource = FindResourceA(module, MakeIntResource(id), type);
    if (!resource) return nullptr;
    *size = SizeofResource(module, resource);
    return static_cast<const unsigned char*>(LockResource(LoadResource(module, resource)));
  };
  DWORD size = 0;
  // Type library 1.
  const unsigned char* typeLib = bytes("TYPELIB", 1, &size);
  ASSERT_NE(typeLib, nullptr);
  ComPtr<ITypeLib> lib;
  ASSERT_EQ(LoadTypeLibFromMemory(typeLib, size, lib.GetAddressOf()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OndrelSPECTREL2Lib));
  // The attribute block belongs to the library object and has to be handed back to it, after the
  // last use of attr.
  lib->ReleaseTLibAttr(attr);
  // Registry script 102 is the script kept in the sources.
  const unsigned char* script = bytes("REGISTRY", 102, &size);
  ASSERT_NE(script, nullptr);
  // Binary mode keeps line endings as they are, since the comparison is byte for byte over the
  // full resource size.
  std::ifstream source(REGISTRY_SCRIPT_PATH, std::ios::binary);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(script), size),
            std::string(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()));
  // Bitmap 101: 16 × 16 at 4 bits per pixel, the raised frame around the plot.
  const unsigned char* toolbox = bytes(RT_BITMAP, 101, &size);
  ASSERT_NE(toolbox, nullptr);
  // A bitmap resource begins directly with its 40-byte info header, without a file header. Width
  // is at offset 4, height at 8 and bits per pixel at 14, low byte first: bytes 16 and 0 give 16 |
  // (0 << 8) = 16.
  ASSERT_GE(size, 40u);
  EXPECT_EQ(toolbox[4] | (toolbox[5] << 8), 16);
  EXPECT_EQ(toolbox[8] | (toolbox[9] << 8), 16);
  EXPECT_EQ(toolbox[14], 4);
  // The header alone does not prove the picture, so the bitmap is also loaded as a GDI object and
  // single pixels are read through a memory context.
  HBITMAP bitmap = LoadBitmapA(module, MakeIntResource(101));
  ASSERT_NE(bitmap, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));   // highlight
  EXPECT_EQ(GetPixel(dc, 15, 15), RGB(0, 0, 0));       // outer shadow
  EXPECT_EQ(GetPixel(dc, 2, 13), RGB(0, 255, 0));      // the foot of the first bar
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0));         // the plot above it
  // The bitmap has to be out of the context before it is deleted, so the old object goes back in
  // first.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // The strips, and string 100.
  for (WORD strip : {202, 203, 204}) EXPECT_NE(bytes(RT_BITMAP, strip, &size), nullptr) << strip;
  EXPECT_EQ(LoadStringUtf8(module, 100), "OndrelSpectrel2");
  // Room for six characters and the terminator: the 15 characters of "OndrelSpectrel2" are cut to
  // "Ondrel", and the return value counts the 6 copied without the terminator.
  OLECHAR shortBuffer[7];
  EXPECT_EQ(LoadStringW(module, 100, shortBuffer, 7), 6);
  EXPECT_EQ(std::u16string(shortBuffer), u"Ondrel");
  EXPECT_EQ(LoadStringUtf8(module, 101), "");
  // One LoadLibrary is balanced by one FreeLibrary. The second call must fail, which shows that
  // nothing above left another reference on the module.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(FreeLibrary(module));
}

TEST_F(RegistrationTest, FreshProcessCreatesTheControlByNameAlone) {
  // A copy elsewhere, so that only the registry can lead the host to it.
  const std::string copy = m_store.Folder() + "/modules/OndrelSpectrel2.so";
  std::filesystem::create_directories(m_store.Folder() + "/modules");
  std::filesystem::copy_file(kModule, copy);
  // InChild always registers kModule, so the copy needs a child of its own. Run from the copy, the
  // entry point writes the copy's path.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    void* module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto registerServer = module ? reinterpret_cast<EntryPoint>(dlsym(module, "DllRegisterServer")) : nullptr;
    _exit(registerServer && registerServer() == S_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The host is given no path. Its error output is merged into the same pipe, so a failure
  // explains itself in out, and the exact match below also rules out any stray message.
  FILE* pipe = popen((std::string(CREATE_BY_NAME_HOST) + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out, copy + " 255,0,0\n");

  // The type library comes back from the module the registry names, in a process that never
  // loaded it.
  ComPtr<ITypeLib> lib;
  // Version 2.0 and language 0x409 select the "2.0\409" key written by the registration.
  ASSERT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, lib.GetAddressOf()), S_OK);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(lib->GetTypeInfoOfGuid(CLSID_Spectrel2, info.GetAddressOf()), S_OK);
  // Without the name's entry, the host has nothing to go on.
  ASSERT_EQ(RegDeleteTree(HKEY_CLASSES_ROOT, "OndrelSpectrel2.Spectrel2"), ERROR_SUCCESS);
  pipe = popen((std::string(CREATE_BY_NAME_HOST) + " 2>&1").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  out.clear();
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  EXPECT_NE(out.find("no class is registered under the name OndrelSpectrel2.Spectrel2"), std::string::npos) << out;
}

TEST_F(RegistrationTest, ModuleGoesOnceItsLastObjectIsReleasedAndComesBackOnTheNextCreation) {
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  // Everything below depends on this: had registration or an earlier test left the module loaded,
  // the later checks would say nothing about creation loading it.
  ASSERT_FALSE(ModuleLoaded());
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"OndrelSpectrel2.Spectrel2", &clsid), S_OK);
  // The second round creates the control from the same class id after the module has been
  // unloaded, so it covers loading it again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ComPtr<ISpectrel2> control;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ISpectrel2, OutVoid(control)), S_OK)
        << CreationErrorText();
    EXPECT_TRUE(ModuleLoaded());
    LONG size = 0;
    // A call into the new object shows that the loaded code really works, in the second round as
    // in the first.
    ASSERT_EQ(control->get_WindowArraySize(&size), S_OK);
    EXPECT_EQ(size, 1024);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ModuleLoaded()) << "unloaded under a live object";
    // The order matters: releasing the last reference makes the module unused, and the call after
    // it is what unloads it.
    control.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ModuleLoaded());
  }
}

TEST_F(RegistrationTest, ADoubleClickOnTheControlMadeByNameArrivesAsMouseDblClick) {
  ASSERT_EQ(InChild("DllRegisterServer"), S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"OndrelSpectrel2.Spectrel2", &clsid), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, OutVoid(factory)), S_OK);
  {
    // The block ends the lives of the container, the control and the sink before the factory is
    // released below.
    SpectrelContainer container(300, 200);
    ASSERT_EQ(container.Create(factory.Get()), S_OK);
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate({0, 0, 300, 200}), S_OK);
    ComPtr<ISpectrel2> control;
    ASSERT_EQ(container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(control)), S_OK);
    ComPtr<Spectrel2EventSink> sink;
    ASSERT_EQ(Spectrel2EventSink::Create(&sink), S_OK);
    int doubleClicks = 0, clicks = 0;
    // The handlers hold references to the local counters, so the sink must be disconnected before
    // the block ends.
    sink->onMouseDblClick = [&] { ++doubleClicks; };
    sink->onMouseClick = [&](LONG, LONG) { ++clicks; };
    DWORD cookie = 0;
    ASSERT_EQ(sink->Connect(control.Get(), &cookie), S_OK);
    // Two presses close together: the control's window class asks for double clicks.
    HWND window = container.ControlWindow();
    // The times are supplied by hand, so the gap between the presses is 150 ms (700000 to 700150)
    // however slowly the test runs. Both presses hit the same point, as a double click requires.
    const DWORD t = 700000;
    ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftDown, 50, 40, t));
    ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftUp, 50, 40, t + 30));
    ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftDown, 50, 40, t + 150));
    ASSERT_TRUE(UserInjectPointer(window, PointerAction::LeftUp, 50, 40, t + 180));
    // Serves the messages waiting for this thread, so that the events have arrived before the
    // counters are read.
    container.PumpMessages();
    EXPECT_EQ(doubleClicks, 1);
    // The double click comes in addition to the clicks: two press and release pairs still give two
    // click events.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(sink->Disconnect(control.Get(), cookie), S_OK);
    // This reference is dropped before the container closes, so the test does not itself keep the
    // control alive past Close.
    control.Reset();
    container.Close();
  }
  // The last pointer into the module held here, let go before TearDown frees unused libraries.
  factory.Reset();
}

}  // namespace
