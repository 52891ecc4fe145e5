/*
 * Exercises the COM object support from creation to last release: table lookups, reference counts,
 * ComPtr, aggregation, class factories and creation by class identifier. The test classes record
 * constructions and destructions in one global, which the fixture clears before a test and
 * balances after it, so a leak fails the test that caused it. For aggregation a hand-written outer
 * object answers queries from its own table first and then from the inner object, whose interfaces
 * count on the outer one. The module's object and lock counts are read beside the counters to
 * decide whether it could unload.
 */
#include "platform/com/ComObject.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"

#include <gtest/gtest.h>

namespace {

struct ITestA : IUnknown {
  STDMETHOD(WhoA)(int* out) PURE;
};
struct ITestB : IUnknown {
  STDMETHOD(WhoB)(int* out) PURE;
};
struct ITestOuter : IUnknown {
  STDMETHOD(WhoOuter)(int* out) PURE;
};
inline constexpr IID IID_ITestA = {0x6A1D0001, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xA1}};
inline constexpr IID IID_ITestB = {0x6A1D0002, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xB2}};
inline constexpr IID IID_ITestOuter = {0x6A1D0003, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xC3}};
// No interface table lists this identifier, so a query for it has to fail.
inline constexpr IID IID_INotThere = {0x6A1D00FF, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0xFF}};

}  // namespace

// The table entries and ComPtr's As name just an interface type, so the type must be tied to its
// identifier before the classes below use it.
ONDREL_DECLARE_INTERFACE_ID(ITestA, IID_ITestA);
ONDREL_DECLARE_INTERFACE_ID(ITestB, IID_ITestB);
ONDREL_DECLARE_INTERFACE_ID(ITestOuter, IID_ITestOuter);

namespace {

// Counts what happens to test objects, so that leaks and double frees show.
struct Counts {
  int constructed = 0;
  int destroyed = 0;
  // Raised by CCounted's FinalRelease. CFailsConstruction counts its destruction but not a final
  // release, which is why TearDown corrects for it.
  int finalReleased = 0;
  // Above zero means a leak, below zero means something was destroyed more than once.
  int Alive() const { return constructed - destroyed; }
};
// Shared by the test classes and the fixture. The counters are plain ints, so the objects that
// touch them must stay on one thread.
Counts g_counts;

// A padding base before the interfaces, so that wrong offsets in the table would show.
struct Padding {
  // The virtual destructor adds a vtable pointer to the three fillers. With 8-byte pointers that
  // is 8 + 24 = 32 bytes, so neither interface of CCounted starts at the object's own address.
  virtual ~Padding() = default;
  long long filler[3] = {1, 2, 3};
};

// The tests create this class through CreateComInstance or ComObject<CCounted>, which complete it
// with an IUnknown. It does not declare SupportsAggregation and can still be aggregated.
class CCounted : public Padding, public ComObjectRoot, public ITestA, public ITestB {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CCounted)
  ONDREL_INTERFACE_ENTRY(ITestA)
  ONDREL_INTERFACE_ENTRY(ITestB)
  ONDREL_END_INTERFACE_TABLE()

  CCounted() { ++g_counts.constructed; }
  // Makes the protected view of the controlling unknown public, so tests can compare it with the
  // identity both alone and inside an outer object.
  IUnknown* Controlling() const { return GetControllingUnknown(); }
  void FinalRelease() { ++g_counts.finalReleased; }

  // WhoA and WhoB write different letters, so a pointer handed out with the wrong offset shows up
  // as a wrong answer.
  STDMETHOD(WhoA)(int* out) override {
    *out = 'A';
    return S_OK;
  }
  STDMETHOD(WhoB)(int* out) override {
    *out = 'B';
    return S_OK;
  }

 protected:
  // Protected, so a test cannot delete the object directly and has to go through Release.
  ~CCounted() override { ++g_counts.destroyed; }
};

class CRefusesAggregation : public ComObjectRoot, public ITestA {
 public:
  // Creation with an outer object must be refused because of this flag, even when the caller
  // correctly asks for IID_IUnknown.
  static constexpr bool SupportsAggregation = false;
  ONDREL_BEGIN_INTERFACE_TABLE(CRefusesAggregation)
  ONDREL_INTERFACE_ENTRY(ITestA)
  ONDREL_END_INTERFACE_TABLE()
  STDMETHOD(WhoA)(int* out) override {
    *out = 'R';
    return S_OK;
  }

 protected:
  ~CRefusesAggregation() = default;
};

class CFailsConstruction : public ComObjectRoot, public ITestA {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CFailsConstruction)
  ONDREL_INTERFACE_ENTRY(ITestA)
  ONDREL_END_INTERFACE_TABLE()
  CFailsConstruction() { ++g_counts.constructed; }
  // Runs after the constructor has already counted the object, so the creating code must destroy
  // it again for the counters to balance.
  HRESULT FinalConstruct() { return E_OUTOFMEMORY; }
  STDMETHOD(WhoA)(int*) override { return E_UNEXPECTED; }

 protected:
  ~CFailsConstruction() { ++g_counts.destroyed; }
};

// An outer object that aggregates a CCounted, exposing ITestA and ITestB through it.
class COuter : public ComObjectRoot, public ITestOuter {
 public:
  // Lists just the outer object's own interface. ITestA and ITestB are found through Lookup.
  ONDREL_BEGIN_INTERFACE_TABLE(COuter)
  ONDREL_INTERFACE_ENTRY(ITestOuter)
  ONDREL_END_INTERFACE_TABLE()

  ULONG Count() const { return RefCountForTests(); }

  STDMETHOD(WhoOuter)(int* out) override {
    *out = 'O';
    return S_OK;
  }

  // What an aggregating class's QueryInterface does: its own table first, then the inner object.
  HRESULT Lookup(REFIID riid, void** ppv) {
    // Just E_NOINTERFACE moves on to the inner object; another result is returned as it stands.
    // IUnknown has to be answered here, because the inner object would return its own unknown and
    // the aggregate would have two identities.
    HRESULT hr = QueryInterfaceFromTable(this, InterfaceTable(), riid, ppv);
    if (hr == E_NOINTERFACE && m_inner) hr = m_inner->QueryInterface(riid, ppv);
    return hr;
  }

  // Holds the inner object's non-delegating unknown. This reference counts on the inner object
  // itself, so it makes no cycle with the outer one.
  ComPtr<IUnknown> m_inner;

 protected:
  ~COuter() = default;
};

// COuter with its lookup as its IUnknown.
class COuterObject final : public COuter {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return Lookup(riid, ppv); }
  STDMETHOD_(ULONG, AddRef)() override { return InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    // The result is kept before the guard reference is added, so the caller still sees 0. With the
    // count back at 1, an AddRef and Release arriving from the inner object go 1, 2, 1 and cannot
    // start a second deletion. The inner object is let go while this one is still whole.
    ULONG count = InternalRelease();
    if (count == 0) {
      InternalAddRef();  // the inner object's release may come back through us
      m_inner.Reset();
      delete this;
    }
    return count;
  }

 private:
  // Private, so that Release is the way to destroy the object and it cannot live on the stack.
  ~COuterObject() = default;
};

class ComObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_counts = {};
    // Taken as a baseline, so TearDown asks that the test leave the module's count as it found it.
    m_objectsBefore = CurrentComModule().ObjectCount();
  }
  void TearDown() override {
    EXPECT_EQ(g_counts.Alive(), 0) << "a test object leaked or was freed twice";
    // With one failed construction, destroyed is 1 and finalReleased is 0, and 0 == 1 - 1 holds.
    EXPECT_EQ(g_counts.finalReleased, g_counts.destroyed - failedConstructions);
    EXPECT_EQ(CurrentComModule().ObjectCount(), m_objectsBefore);
  }
  // Set by a test that expects FinalConstruct to fail, before TearDown runs.
  int failedConstructions = 0;

 private:
  LONG m_objectsBefore = 0;
};

}  // namespace

TEST_F(ComObjectTest, TableServesEachInterfaceAndOneIdentity) {
  ComPtr<ITestA> a;
  ASSERT_EQ(CreateComInstance<CCounted>(nullptr, IID_ITestA, OutVoid(a)), S_OK);
  int who = 0;
  ASSERT_EQ(a->WhoA(&who), S_OK);
  EXPECT_EQ(who, 'A');

  ComPtr<ITestB> b;
  ASSERT_EQ(a.As(&b), S_OK);
  ASSERT_EQ(b->WhoB(&who), S_OK);
  EXPECT_EQ(who, 'B');

  ComPtr<IUnknown> fromA, fromB;
  ASSERT_EQ(a.As(&fromA), S_OK);
  ASSERT_EQ(b.As(&fromB), S_OK);
  // COM identity is defined by the IUnknown pointer, so both routes must give the same address,
  // although the ITestA and ITestB pointers differ.
  EXPECT_EQ(fromA.Get(), fromB.Get());
  EXPECT_EQ(static_cast<CCounted*>(a.Get())->Controlling(), fromA.Get()) << "alone, the object is its own identity";
  EXPECT_EQ(g_counts.constructed, 1);

  // Starts non-null, so that the null below proves the failed query cleared it.
  void* missing = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(a->QueryInterface(IID_INotThere, &missing), E_NOINTERFACE);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(a->QueryInterface(IID_ITestA, nullptr), E_POINTER);
}

TEST_F(ComObjectTest, LastReleaseDestroysOnceAndEveryQueryCounts) {
  ITestA* raw = nullptr;
  ASSERT_EQ(CreateComInstance<CCounted>(nullptr, IID_ITestA, reinterpret_cast<void**>(&raw)), S_OK);
  // Expects exactly one, so no other object may be alive in the module when this test starts.
  EXPECT_EQ(CurrentComModule().ObjectCount(), 1);
  EXPECT_EQ(raw->AddRef(), 2u);
  void* b = nullptr;
  ASSERT_EQ(raw->QueryInterface(IID_ITestB, &b), S_OK);
  // The query took the count from 2 to 3, and releasing through the other interface brings the
  // same count back to 2.
  EXPECT_EQ(static_cast<ITestB*>(b)->Release(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(g_counts.destroyed, 0);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(g_counts.destroyed, 1);
}

TEST_F(ComObjectTest, ComPtrCountsCopiesButNotAttachOrDetach) {
  ComObject<CCounted>* object = nullptr;
  // CreateInstance hands over the object with a count of zero, unlike CreateComInstance, which
  // returns a counted interface.
  ASSERT_EQ(ComObject<CCounted>::CreateInstance(&object), S_OK);
  ITestA* raw = object;
  raw->AddRef();  // 1: ours
  {
    ComPtr<ITestA> held;
    held.Attach(raw);  // adopts ours
    {
      ComPtr<ITestA> copy = held;
      // AddRef serves as a probe for the count: held is 1, copy is 2 and the probe is 3. The
      // Release after it undoes the probe.
      EXPECT_EQ(raw->AddRef(), 3u);
      raw->Release();
      ComPtr<ITestA> moved = std::move(copy);
      EXPECT_FALSE(copy);
      // The count is still 3, because the move passed the reference on. A move that counted would
      // give 4.
      EXPECT_EQ(raw->AddRef(), 3u);
      raw->Release();
    }
    ITestA* detached = held.Detach();
    EXPECT_FALSE(held);
    EXPECT_EQ(detached, raw);
    held.Attach(detached);
    // Filling a held slot through ReleaseAndGetAddressOf drops the old reference first.
    ComPtr<ITestA> other;
    ASSERT_EQ(CreateComInstance<CCounted>(nullptr, IID_ITestA, OutVoid(other)), S_OK);
    EXPECT_EQ(g_counts.constructed, 2);
    ITestA* second = other.Get();
    // other already holds one reference. This second one is for held, which adopts the raw pointer
    // without counting it.
    second->AddRef();
    *held.ReleaseAndGetAddressOf() = second;  // the first object goes
    EXPECT_EQ(g_counts.destroyed, 1);
    ITestA* out = nullptr;
    ASSERT_EQ(held.CopyTo(&out), S_OK);
    // CopyTo gives out a reference of its own, so it has to be returned here.
    out->Release();
  }
  EXPECT_EQ(g_counts.destroyed, 2);
}

TEST_F(ComObjectTest, AggregatedObjectDelegatesItsInterfacesToTheOuterObject) {
  auto* outer = new COuterObject;
  outer->AddRef();
  // An aggregated object may be asked just for IUnknown, and what comes back is the inner unknown
  // that the outer object keeps.
  ASSERT_EQ(CreateComInstance<CCounted>(outer, IID_IUnknown, outer->m_inner.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(outer->Count(), 1u) << "creating the inner object must not count on the outer one";

  // The inner object's interfaces come out of the outer object...
  ComPtr<ITestA> a;
  ASSERT_EQ(outer->QueryInterface(IID_ITestA, OutVoid(a)), S_OK);
  EXPECT_EQ(outer->Count(), 2u) << "the inner interface counts on the outer object";
  int who = 0;
  a->WhoA(&who);
  EXPECT_EQ(who, 'A');

  // ...and lead back to it: its identity and its own interfaces.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(a->QueryInterface(IID_IUnknown, OutVoid(identity)), S_OK);
  EXPECT_EQ(identity.Get(), static_cast<IUnknown*>(static_cast<ITestOuter*>(outer)));
  ComPtr<ITestOuter> back;
  // The query starts at the inner object's ITestA, is delegated to the outer object and finds
  // ITestOuter in the outer table.
  ASSERT_EQ(a.As(&back), S_OK);
  back->WhoOuter(&who);
  EXPECT_EQ(who, 'O');
  ComPtr<ITestB> b;
  ASSERT_EQ(back.As(&b), S_OK);

  // The inner unknown is not the identity: it is the non-delegating one.
  EXPECT_NE(outer->m_inner.Get(), identity.Get());
  EXPECT_EQ(static_cast<CCounted*>(static_cast<ITestA*>(a.Get()))->Controlling(), identity.Get());

  // Together with the creator's reference, the four pointers had brought the outer count to 5.
  // None of them counted on the inner object, which lives on through m_inner.
  identity.Reset();
  back.Reset();
  b.Reset();
  a.Reset();
  EXPECT_EQ(outer->Count(), 1u);
  EXPECT_EQ(g_counts.destroyed, 0);
  outer->Release();
  // Just the inner CCounted is counted here, since the outer classes do not touch the counters.
  EXPECT_EQ(g_counts.destroyed, 1);
}

TEST_F(ComObjectTest, AggregationAsksOnlyForTheInnerUnknown) {
  auto* outer = new COuterObject;
  outer->AddRef();
  // ITestA and ITestB are in CCounted's table and are still refused: such a pointer would delegate
  // to the outer object and leave it without the inner unknown it needs to own the inner object.
  const IID* refused[] = {&IID_ITestA, &IID_ITestB, &IID_INotThere};
  for (const IID* iid : refused) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(CreateComInstance<CCounted>(outer, *iid, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
  }
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CreateComInstance<CRefusesAggregation>(outer, IID_IUnknown, &out), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(out, nullptr);
  // CRefusesAggregation counts nothing, so this shows that the refused CCounted requests never
  // reached a constructor.
  EXPECT_EQ(g_counts.constructed, 0);
  outer->Release();
}

TEST_F(ComObjectTest, FailedFinalConstructDestroysTheObjectAndReportsTheFailure) {
  // Tells TearDown that one destruction comes without a final release.
  failedConstructions = 1;
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(CreateComInstance<CFailsConstruction>(nullptr, IID_ITestA, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(g_counts.constructed, 1);
  EXPECT_EQ(g_counts.destroyed, 1);
}

TEST_F(ComObjectTest, ClassFactoryCreatesAloneAndAggregatedAndLocksTheModule) {
  ASSERT_EQ(CurrentComModule().CanUnloadNow(), S_OK);
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CCounted>(IID_IClassFactory, OutVoid(factory)), S_OK);
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_OK) << "a held factory alone does not pin the module";

  ComPtr<ITestB> b;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestB, OutVoid(b)), S_OK);
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_FALSE);
  b.Reset();
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_OK);

  auto* outer = new COuterObject;
  outer->AddRef();
  EXPECT_EQ(factory->CreateInstance(outer, IID_ITestA, outer->m_inner.ReleaseAndGetVoidAddressOf()),
            CLASS_E_NOAGGREGATION);
  // The refused call above left m_inner empty, so this one fills it afresh.
  ASSERT_EQ(factory->CreateInstance(outer, IID_IUnknown, outer->m_inner.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<ITestA> a;
  ASSERT_EQ(outer->QueryInterface(IID_ITestA, OutVoid(a)), S_OK);
  // This pointer counts on the outer object. If it were kept, the Release below would not be the
  // last one.
  a.Reset();
  outer->Release();

  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_FALSE) << "a server lock outlives the factory";
  // The lock belongs to the module and not to the factory that took it, so a new factory can undo
  // it.
  ASSERT_EQ(GetClassFactory<CCounted>(IID_IClassFactory, OutVoid(factory)), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(CurrentComModule().CanUnloadNow(), S_OK);

  void* wrong = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(GetClassFactory<CCounted>(IID_ITestA, &wrong), E_NOINTERFACE);
  EXPECT_EQ(wrong, nullptr);
}

namespace {
constexpr CLSID CLSID_Counted = {0x6A1D1000, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x10}};
constexpr CLSID CLSID_Unknown = {0x6A1D1001, 0x1111, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x11}};

// Stands in for a lookup behind the registrations: it knows one class and answers for the rest
// that they are not registered.
HRESULT ResolveUnknownOnly(REFCLSID clsid, DWORD, REFIID riid, void** ppv) {
  if (!IsEqualCLSID(clsid, CLSID_Unknown)) return REGDB_E_CLASSNOTREG;
  return GetClassFactory<CCounted>(riid, ppv);
}
}  // namespace

TEST_F(ComObjectTest, CreationByClassIdentifierUsesRegistrationsThenTheResolver) {
  ComPtr<ITestA> a;
  EXPECT_EQ(CoCreateInstance(CLSID_Counted, nullptr, CLSCTX_INPROC_SERVER, IID_ITestA, OutVoid(a)), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(a);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(GetClassFactory<CCounted>(IID_IClassFactory, OutVoid(factory)), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_Counted, factory.Get(), CLSCTX_INPROC_SERVER, 0, &cookie), S_OK);
  factory.Reset();  // the registration holds it
  // CLSCTX_ALL includes the in-process bit, so it matches the registration, while
  // CLSCTX_LOCAL_SERVER further down shares no bit with it.
  ASSERT_EQ(CoCreateInstance(CLSID_Counted, nullptr, CLSCTX_ALL, IID_ITestA, OutVoid(a)), S_OK);
  int who = 0;
  a->WhoA(&who);
  EXPECT_EQ(who, 'A');
  a.Reset();
  EXPECT_EQ(CoCreateInstance(CLSID_Counted, nullptr, CLSCTX_LOCAL_SERVER, IID_ITestA, OutVoid(a)), REGDB_E_CLASSNOTREG)
      << "registered for in-process use only";
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // The first call used up the cookie, so it no longer names a registration.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(CLSID_Counted, nullptr, CLSCTX_ALL, IID_ITestA, OutVoid(a)), REGDB_E_CLASSNOTREG);

  SetClassObjectResolver(&ResolveUnknownOnly);
  ComPtr<ITestB> b;
  ASSERT_EQ(CoCreateInstance(CLSID_Unknown, nullptr, CLSCTX_INPROC_SERVER, IID_ITestB, OutVoid(b)), S_OK);
  b->WhoB(&who);
  EXPECT_EQ(who, 'B');
  b.Reset();
  // The registration is revoked and the resolver turns this class down, so its refusal reaches the
  // caller.
  EXPECT_EQ(CoCreateInstance(CLSID_Counted, nullptr, CLSCTX_INPROC_SERVER, IID_ITestA, OutVoid(a)), REGDB_E_CLASSNOTREG);
  // The resolver is global state and would otherwise still be in place for later tests.
  SetClassObjectResolver(nullptr);
}
