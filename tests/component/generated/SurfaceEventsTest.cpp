// The control's event source fires each event of the type library's event interface with the
// identifier and arguments the library describes.
#include "component/Spectrel2Events.h"
#include "Spectrel2TypeLibFile.h"
#include "platform/automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what arrives, in declaration order.
struct RecordingSink : IDispatch {
  // Each Invoke overwrites these fields, so they describe the latest event and must be checked
  // before the next one is fired.
  DISPID id = 0;
  WORD flags = 0;
  std::vector<VARTYPE> types;
  std::vector<LONG> values;
  // Starts at 99, a count no event here passes, so a later 0 can come only from Invoke.
  UINT named = 99;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    // The event interface has no vtable of its own beyond IDispatch, so one pointer answers for
    // all three identifiers.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, DIID__ISpectrel2Events)) {
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the sink lives on the test's stack, and Release must not
  // delete it.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD wFlags, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    id = dispid;
    flags = wFlags;
    named = params->cNamedArgs;
    types.clear();
    values.clear();
    // DISPPARAMS holds arguments last to first, so walking down restores declaration order.
    // MouseClick(31, 17) arrives as rgvarg[0] = 17 and rgvarg[1] = 31 and is recorded as {31, 17}.
    // The test comes before the decrement, so no arguments means no pass and no unsigned
    // wraparound.
    for (UINT i = params->cArgs; i-- > 0;) {
      types.push_back(params->rgvarg[i].vt);
      // lVal is read whatever the type tag says; the recorded tags are what show that it was the
      // right member.
      values.push_back(params->rgvarg[i].lVal);
    }
    return S_OK;
  }
};

// The object the event source belongs to.
struct EventOwner : ConnectionPointContainerImpl {
  CProxy_ISpectrel2Events events{this};
  // Member initializers run before the constructor body, so events is fully built when its address
  // is registered.
  EventOwner() { RegisterConnectionPoint(&events); }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPointContainer)) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};

}  // namespace

TEST(SurfaceEvents, EachEventReachesTheSinkWithItsIdentifierAndVT_I4ArgumentsInOrder) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadSpectrel2TypeLib(&lib), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__ISpectrel2Events, &events), S_OK);

  EventOwner owner;
  RecordingSink sink;
  DWORD cookie = 0;
  ASSERT_EQ(owner.events.Advise(&sink, &cookie), S_OK);
  CProxy_ISpectrel2Events& source = owner.events;
  struct Case {
    const char* name;
    // The lambdas capture nothing, so they convert to plain function pointers and fit in the
    // table.
    HRESULT (*fire)(CProxy_ISpectrel2Events&);
    DISPID id;
    std::vector<LONG> values;
  } cases[] = {
      {"MouseMove", [](CProxy_ISpectrel2Events& s) { return s.Fire_MouseMove(10, 20, 440, -36); }, 1, {10, 20, 440, -36}},
      {"MouseUp", [](CProxy_ISpectrel2Events& s) { return s.Fire_MouseUp(1, 2, 3, 4); }, 2, {1, 2, 3, 4}},
      {"MouseDown", [](CProxy_ISpectrel2Events& s) { return s.Fire_MouseDown(-5, 6, 7, -8); }, 3, {-5, 6, 7, -8}},
      {"MouseClick", [](CProxy_ISpectrel2Events& s) { return s.Fire_MouseClick(31, 17); }, 4, {31, 17}},
      {"MouseDblClick", [](CProxy_ISpectrel2Events& s) { return s.Fire_MouseDblClick(); }, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.fire(source), S_OK);
    EXPECT_EQ(sink.id, c.id);
    EXPECT_EQ(sink.flags, DISPATCH_METHOD);
    EXPECT_EQ(sink.named, 0u);
    EXPECT_EQ(sink.values, c.values);
    // Builds one VT_I4 for each expected value: four for MouseMove, none for MouseDblClick.
    EXPECT_EQ(sink.types, std::vector<VARTYPE>(c.values.size(), VT_I4));
    // The same name, identifier and argument count as the type library describes.
    FUNCDESC* f = nullptr;
    // Identifiers start at 1 and follow declaration order, while function indexes start at 0:
    // MouseClick has identifier 4 and index 3.
    ASSERT_EQ(events->GetFuncDesc(static_cast<UINT>(c.id - 1), &f), S_OK);
    EXPECT_EQ(f->memid, c.id);
    EXPECT_EQ(static_cast<std::size_t>(f->cParams), c.values.size());
    BSTR name = nullptr;
    ASSERT_EQ(events->GetDocumentation(f->memid, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Utf16ToUtf8({name, SysStringLen(name)}), c.name);
    SysFreeString(name);
    events->ReleaseFuncDesc(f);
  }
  // Without a sink nothing is called and firing succeeds.
  ASSERT_EQ(owner.events.Unadvise(cookie), S_OK);
  // The last case left 5 here. After the reset, a delivered MouseClick would show up as 4.
  sink.id = 0;
  EXPECT_EQ(source.Fire_MouseClick(1, 2), S_OK);
  EXPECT_EQ(sink.id, 0);
  owner.events.UnadviseAll();
  events->Release();
  lib->Release();
}
