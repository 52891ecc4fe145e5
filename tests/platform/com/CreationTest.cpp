// Creation through the registry with a server module of the tests' own: program identifiers and
// CurVer, the module loaded on demand and unloaded by CoFreeUnusedLibraries, the threading
// model for the calling apartment, and the refusals with what they say.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "TestServer.h"
#include "platform/automation/Bstr.h"
#include "platform/com/Apartment.h"
#include "platform/com/Creation.h"
#include "platform/com/GuidText.h"
#include "platform/com/Memory.h"
#include "platform/registry/Registrar.h"
#include "platform/registry/TemporaryRegistry.h"
#include "platform/user/User.h"

namespace {

// Carries calls to a test server object that lives in another apartment. CreationTest registers it
// under the interface's identifier.
struct TestServerProxy : InterfaceProxy<ITestServerObject> {
  using InterfaceProxy::InterfaceProxy;
  // The second argument declares the parameters and the third repeats their names for the
  // forwarded call, so the two must agree.
  ONDREL_PROXY_METHOD(ThreadOf, (DWORD * id), (id))
  ONDREL_PROXY_METHOD(ObjectsAlive, (LONG * count), (count))
};

// RTLD_NOLOAD gives a handle only if the library is already in the process, but that handle counts
// as a reference. Without the dlclose the probe itself would keep the module loaded, and the later
// checks for unloading would fail.
bool ServerLoaded() {
  void* handle = dlopen(TEST_SERVER_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Registers both classes of the test server: A with the given model for A, B without one.
HRESULT RegisterServer(const std::string& modelOfA, const std::string& path = TEST_SERVER_PATH) {
  // Each replacement fills the %NAME% places in the script below. B gets no ThreadingModel value,
  // which makes it a single-threaded class, and A gets whatever the test passes. The versionless
  // name carries CurVer, so looking it up goes through Ondrel.TestServer.1.
  Registrar registrar;
  registrar.AddReplacement("MODULE", path);
  registrar.AddReplacement("A", GuidToString(CLSID_TestServerA));
  registrar.AddReplacement("B", GuidToString(CLSID_TestServerB));
  registrar.AddReplacement("MODEL", modelOfA);
  return registrar.Register(R"(HKCR
{
  Ondrel.TestServer.1 = s 'Test server' { CLSID = s '%A%' }
  Ondrel.TestServer = s 'Test server' { CLSID = s '%A%'  CurVer = s 'Ondrel.TestServer.1' }
  NoRemove CLSID
  {
    ForceRemove %A% = s 'Test server' { ProgID = s 'Ondrel.TestServer.1'  InprocServer32 = s '%MODULE%' { val ThreadingModel = s '%MODEL%' } }
    ForceRemove %B% = s 'Single-threaded test server' { InprocServer32 = s '%MODULE%' }
  }
})");
}

class CreationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // S_OK and not S_FALSE, so this thread was not yet initialised and the CoUninitialize in
    // TearDown ends its apartment.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    RegisterProxyFactory(IID_ITestServerObject, &CreateProxy<TestServerProxy>);
  }
  void TearDown() override {
    // Releases other apartments posted here run first.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    // Comes after the message loop, since a posted release may be the last thing that keeps the
    // module in use, and before CoUninitialize, while this thread is still an apartment.
    CoFreeUnusedLibraries();
    UnregisterProxyFactory(IID_ITestServerObject);
    CoUninitialize();
  }

  // The store that the tests register into. As a member it is made before SetUp and outlives
  // TearDown.
  TemporaryRegistry m_store;
};

TEST_F(CreationTest, ProgramIdentifiersFollowCurVerToTheCurrentVersion) {
  // Thing and Thing.2 have different identifiers, so the result tells whether CurVer was followed.
  // Thing.9 and Nowhere are named by a CurVer but have no key, and LoopA and LoopB point at each
  // other.
  const char* script = R"(HKCR
{
  Thing = s 'x' { CLSID = s '{00000000-0000-0000-0000-0000000000AA}'  CurVer = s 'Thing.2' }
  Thing.2 { CLSID = s '{00000000-0000-0000-0000-0000000000B2}' }
  Stale { CLSID = s '{00000000-0000-0000-0000-0000000000CC}'  CurVer = s 'Thing.9' }
  LoopA { CLSID = s '{00000000-0000-0000-0000-0000000000DA}'  CurVer = s 'LoopB' }
  LoopB { CurVer = s 'LoopA' }
  Broken { CLSID = s 'not a guid' }
  Versionless { CurVer = s 'Nowhere' }
  NoRemove CLSID { {00000000-0000-0000-0000-0000000000B2} { ProgID = s 'Thing.2' } }
})";
  Registrar registrar;
  ASSERT_EQ(registrar.Register(script), S_OK) << registrar.ErrorText();
  struct Case {
    const char16_t* name;
    HRESULT status;
    std::uint8_t last;  // the identifier's last byte
  } cases[] = {
      {u"Thing", S_OK, 0xB2},      // through CurVer
      {u"THING.2", S_OK, 0xB2},    // names without regard to case
      {u"Stale", S_OK, 0xCC},      // a CurVer to nothing leaves the name's own entry
      {u"LoopA", S_OK, 0xDA},      // a loop of CurVer is not followed round
      {u"Broken", CO_E_CLASSSTRING, 0},
      {u"Versionless", CO_E_CLASSSTRING, 0},
      {u"Unknown", CO_E_CLASSSTRING, 0},
      {u"Thing\\CurVer", CO_E_CLASSSTRING, 0},  // one name, not a path
      {u"", CO_E_CLASSSTRING, 0},
  };
  for (const Case& c : cases) {
    // Starts as a real identifier, so that CLSID_NULL after a failure proves the call cleared it.
    CLSID clsid = CLSID_TestServerA;
    EXPECT_EQ(CLSIDFromProgID(c.name, &clsid), c.status) << Utf16ToUtf8(c.name);
    if (c.status == S_OK) {
      // The last byte is the last pair of digits in the script's text: ...00B2 gives 0xB2, where
      // the entry's own identifier under Thing would give 0xAA.
      EXPECT_EQ(clsid.Data4[7], c.last) << Utf16ToUtf8(c.name);
    } else {
      EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_NULL));
    }
  }
  LPOLESTR name = nullptr;
  CLSID current{};
  ASSERT_EQ(CLSIDFromProgID(u"Thing", &current), S_OK);
  // The way back reads the ProgID under the B2 class, so a lookup that began with Thing ends at
  // Thing.2.
  ASSERT_EQ(ProgIDFromCLSID(current, &name), S_OK);
  EXPECT_EQ(std::u16string(name), u"Thing.2");
  // The string was allocated for the caller, who has to free it.
  CoTaskMemFree(name);
  EXPECT_EQ(ProgIDFromCLSID(CLSID_TestServerB, &name), REGDB_E_CLASSNOTREG);
  // name still held the freed address before the failed call, so null shows that the call reset
  // it.
  EXPECT_EQ(name, nullptr);
}

TEST_F(CreationTest, ModuleIsLoadedOnDemandAndUnloadedOnceUnused) {
  ASSERT_EQ(RegisterServer("Apartment"), S_OK);
  // Needs a clean start: a module left loaded by an earlier test would make the on-demand check
  // below meaningless.
  ASSERT_FALSE(ServerLoaded());
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Ondrel.TestServer", &clsid), S_OK);
  ComPtr<ITestServerObject> object;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)), S_OK)
      << CreationErrorText();
  EXPECT_TRUE(ServerLoaded());
  DWORD thread = 0;
  ASSERT_EQ(object->ThreadOf(&thread), S_OK);
  // An Apartment class made from an apartment thread runs on that same thread, with no proxy
  // between.
  EXPECT_EQ(thread, GetCurrentThreadId());

  // While an object lives the module stays, whatever CoFreeUnusedLibraries is asked.
  ComPtr<ITestServerObject> second;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_ITestServerObject, OutVoid(second)), S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  LONG alive = 0;
  ASSERT_EQ(second->ObjectsAlive(&alive), S_OK);
  // Both object and second are counted by the one loaded copy of the module.
  EXPECT_EQ(alive, 2);
  object.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  second.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());

  // The next creation loads it again: a fresh copy, with fresh counts.
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)), S_OK);
  EXPECT_TRUE(ServerLoaded());
  ASSERT_EQ(object->ObjectsAlive(&alive), S_OK);
  // One and not more, because the module's counters started again when it was loaded anew.
  EXPECT_EQ(alive, 1);
  // A class object held with a lock keeps the module too.
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, OutVoid(factory)), S_OK);
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  // From here no object is left, and what keeps the module is the locked class object.
  object.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestServerObject, OutVoid(object)), S_OK);
  object.Reset();
  // The unlock needs a factory to call, so it comes before the Reset. The factory in turn must be
  // gone before the module is unloaded, because its code lives there.
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

TEST_F(CreationTest, ApartmentClassesLiveInTheCallersApartmentAndSingleOnesInTheFirst) {
  ASSERT_EQ(RegisterServer("Apartment"), S_OK);
  ComPtr<ITestServerObject> single;
  ASSERT_EQ(CoCreateInstance(CLSID_TestServerB, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(single)),
            S_OK)
      << CreationErrorText();
  // B was created from this thread, whose apartment is the first one, so calls to B are expected
  // to run here whoever makes them.
  const DWORD home = GetCurrentThreadId();

  // Carries the results out of the other thread, so the checks can run here after it has ended.
  // The E_FAIL values make a step that never ran show up as a failure.
  struct Seen {
    HRESULT apartmentStatus = E_FAIL;
    DWORD apartmentThread = 0;
    HRESULT singleStatus = E_FAIL;
    DWORD singleThread = 0;
    DWORD self = 0;
  } seen;
  // Captures nothing, so it converts to a plain thread function. Its data comes in through the
  // parameter.
  auto other = [](LPVOID param) -> DWORD {
    auto* s = static_cast<Seen*>(param);
    s->self = GetCurrentThreadId();
    CoInitialize(nullptr);
    {
      ComPtr<ITestServerObject> object;
      s->apartmentStatus =
          CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object));
      if (object) object->ThreadOf(&s->apartmentThread);
      // The nested block and this Reset let go of the objects while the thread is still an
      // apartment; CoUninitialize comes after them.
      object.Reset();
      // The single-threaded class is made in the first apartment and reached through a proxy.
      s->singleStatus =
          CoCreateInstance(CLSID_TestServerB, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object));
      if (object) object->ThreadOf(&s->singleThread);
    }
    CoUninitialize();
    return 0;
  };
  HANDLE thread = CreateThread(nullptr, 0, other, &seen, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // A plain wait would deadlock: the other thread waits for this one to create B and to answer
  // ThreadOf, and this one would be waiting for the thread to end.
  ASSERT_TRUE(WaitWithMessageLoop(thread));  // serves the calls into this apartment meanwhile
  CloseHandle(thread);
  EXPECT_EQ(seen.apartmentStatus, S_OK);
  EXPECT_EQ(seen.apartmentThread, seen.self);
  EXPECT_EQ(seen.singleStatus, S_OK);
  EXPECT_EQ(seen.singleThread, home);

  // An aggregate cannot span two apartments: the proxy of the class object refuses an outer
  // object. The proxy comes back here, still holding the class object through its stub.
  struct Aggregation {
    HRESULT status = E_FAIL;
    IClassFactory* proxy = nullptr;
  } aggregation;
  auto aggregate = [](LPVOID param) -> DWORD {
    auto* a = static_cast<Aggregation*>(param);
    CoInitialize(nullptr);
    ComPtr<IClassFactory> factory;
    a->status = CoGetClassObject(CLSID_TestServerB, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, OutVoid(factory));
    ComPtr<IUnknown> inner;
    // The factory serves as the outer object just because it is a non-null unknown at hand; the
    // refusal does not depend on what it is.
    if (SUCCEEDED(a->status)) a->status = factory->CreateInstance(factory.Get(), IID_IUnknown, OutVoid(inner));
    // Detach keeps the reference beyond the thread's end. The test releases it by hand further
    // down.
    a->proxy = factory.Detach();
    CoUninitialize();
    return 0;
  };
  thread = CreateThread(nullptr, 0, aggregate, &aggregation, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_TRUE(WaitWithMessageLoop(thread));
  CloseHandle(thread);
  EXPECT_EQ(aggregation.status, CLASS_E_NOAGGREGATION);
  ASSERT_NE(aggregation.proxy, nullptr);

  // No object of the module is left, but the class object another apartment holds keeps it.
  single.Reset();
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  // The message loop has run first, so a release already posted to this apartment cannot be what
  // keeps the module loaded.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());
  // The stub's hold on the class object ends through a message to this apartment, so the loop
  // below must run before the module can be found unused.
  aggregation.proxy->Release();
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

TEST_F(CreationTest, RefusalsSayWhatIsMissing) {
  ComPtr<ITestServerObject> object;
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)),
            REGDB_E_CLASSNOTREG);
  // The text has to name the class, so that a missing registration can be found from the message
  // alone.
  EXPECT_NE(CreationErrorText().find(GuidToString(CLSID_TestServerA)), std::string::npos) << CreationErrorText();

  // A path in the temporary folder where no file is created, so the registration is found but
  // loading fails.
  const std::string missing = m_store.Folder() + "/missing.so";
  ASSERT_EQ(RegisterServer("Apartment", missing), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)),
            CO_E_DLLNOTFOUND);
  EXPECT_NE(CreationErrorText().find(missing), std::string::npos) << CreationErrorText();

  // A shared library that is no server.
  Dl_info info{};
  // dladdr finds the library file that contains a given address. This one loads well but does not
  // export DllGetClassObject, and the error text must name that function.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&CoFreeUnusedLibraries), &info), 0);
  ASSERT_EQ(RegisterServer("Apartment", info.dli_fname), S_OK);
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)),
            CO_E_ERRORINDLL);
  EXPECT_NE(CreationErrorText().find("DllGetClassObject"), std::string::npos) << CreationErrorText();

  ASSERT_EQ(RegisterServer("Apartment"), S_OK);
  // The class is registered again and would load, but it has an in-process server only, so asking
  // for a local one finds nothing.
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestServerObject, OutVoid(object)),
            REGDB_E_CLASSNOTREG);
  // The class is found and the request fails at the object, which does not offer IClassFactory.
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, OutVoid(object)),
            E_NOINTERFACE);
  // A thread that is no apartment may not create.
  HRESULT outside = S_OK;
  std::thread([&] {
    ComPtr<ITestServerObject> o;
    outside = CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(o));
  }).join();
  EXPECT_EQ(outside, CO_E_NOTINITIALIZED);

  // A damaged store is a registry read failure, not an unknown class.
  const std::string damaged = m_store.Folder() + "/damaged.db";
  {
    std::FILE* f = std::fopen(damaged.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a database, not at all, no", f);
    std::fclose(f);
  }
  // Switches to the damaged file, after which the earlier registrations are no longer what is
  // read.
  m_store.Use(damaged);
  EXPECT_EQ(CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)),
            REGDB_E_READREGDB);
  EXPECT_NE(CreationErrorText().find("damaged"), std::string::npos) << CreationErrorText();
  CLSID clsid{};
  // Looking up a program identifier must report the read failure too, and not CO_E_CLASSSTRING,
  // which would mean that the name is unknown.
  EXPECT_EQ(CLSIDFromProgID(u"Ondrel.TestServer", &clsid), REGDB_E_READREGDB);
}

// Creation and requests to unload run against each other on six threads. With the Both model the
// object may live in whichever apartment creates it, so no thread has to serve another's calls.
TEST_F(CreationTest, ManyThreadsCreatingAtOnceShareOneLoadedModule) {
  ASSERT_EQ(RegisterServer("Both"), S_OK);
  constexpr int Threads = 6;
  std::atomic<int> created{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&] {
      CoInitialize(nullptr);
      for (int i = 0; i < 20; ++i) {
        ComPtr<ITestServerObject> object;
        if (CoCreateInstance(CLSID_TestServerA, nullptr, CLSCTX_INPROC_SERVER, IID_ITestServerObject, OutVoid(object)) ==
            S_OK)
          ++created;
        // Runs for i = 0, 5, 10 and 15, while this thread's own object is still alive, so the
        // module must not go away under it.
        if (i % 5 == 0) CoFreeUnusedLibraries();
      }
      CoUninitialize();
    });
  }
  for (auto& t : threads) t.join();
  // Six threads with twenty creations each give 120; a single failed creation lowers the sum.
  EXPECT_EQ(created.load(), Threads * 20);
  // The threads are joined and their objects released, so nothing should hold the module any
  // longer.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

}  // namespace
