/*
 * Fires each mouse event through its Fire_ function into a sink that records the one Invoke call,
 * then compares the record with a table of expected identifiers and values. The table is also
 * checked against the type library loaded from memory, so the functions and the published
 * description must agree. One sink serves all the cases, because each Invoke overwrites the
 * previous record.
 */
#include "component/generated/Spectrel2Events.h"
#include "component/generated/Spectrel2TypeLib.h"
#include "platform/automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records what arrives, in declaration order.
struct RecordingSink : IDispatch {
  DISPID id = 0;
  WORD flags = 0;
  std::vector<VARTYPE> types;
  std::vector<LONG> values;
  // Starts at a count no event passes, so a call that never arrived cannot pass for one without
  // named arguments.
  UINT named = 99;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the sink lives on the test's stack and must not delete itself.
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
    // Automation passes arguments last first, so walking down from cArgs restores declaration
    // order: for MouseMove, rgvarg[3] holds 10 and rgvarg[0] holds -36. With no arguments the loop
    // does not run.
    for (UINT i = params->cArgs; i-- > 0;) {
      types.push_back(params->rgvarg[i].vt);
      values.push_back(params->rgvarg[i].lVal);
    }
    return S_OK;
  }
};

}  // namespace

TEST(SurfaceEvents, EachEventReachesTheSinkWithItsIdentifierAndVT_I4ArgumentsInOrder) {
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadTypeLibFromMemory(kSpectrel2TypeLib, kSpectrel2TypeLibSize, &lib), S_OK);
  ITypeInfo* events = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(DIID__ISpectrel2Events, &events), S_OK);

  RecordingSink sink;
  struct Case {
    const char* name;
    HRESULT (*fire)(RecordingSink&);
    DISPID id;
    std::vector<LONG> values;
  } cases[] = {
      {"MouseMove", [](RecordingSink& s) { return Fire_MouseMove(&s, 10, 20, 440, -36); }, 1, {10, 20, 440, -36}},
      {"MouseUp", [](RecordingSink& s) { return Fire_MouseUp(&s, 1, 2, 3, 4); }, 2, {1, 2, 3, 4}},
      {"MouseDown", [](RecordingSink& s) { return Fire_MouseDown(&s, -5, 6, 7, -8); }, 3, {-5, 6, 7, -8}},
      {"MouseClick", [](RecordingSink& s) { return Fire_MouseClick(&s, 31, 17); }, 4, {31, 17}},
      {"MouseDblClick", [](RecordingSink& s) { return Fire_MouseDblClick(&s); }, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.fire(sink), S_OK);
    EXPECT_EQ(sink.id, c.id);
    EXPECT_EQ(sink.flags, DISPATCH_METHOD);
    EXPECT_EQ(sink.named, 0u);
    EXPECT_EQ(sink.values, c.values);
    EXPECT_EQ(sink.types, std::vector<VARTYPE>(c.values.size(), VT_I4));
    // The same identifier and argument count as the type library describes.
    FUNCDESC* f = nullptr;
    // GetFuncDesc takes a zero-based position, so identifiers 1 to 5 are looked up at positions 0
    // to 4.
    ASSERT_EQ(events->GetFuncDesc(static_cast<UINT>(c.id - 1), &f), S_OK);
    EXPECT_EQ(f->memid, c.id);
    EXPECT_EQ(static_cast<std::size_t>(f->cParams), c.values.size());
    events->ReleaseFuncDesc(f);
  }
  EXPECT_EQ(Fire_MouseClick(nullptr, 1, 2), E_POINTER);
  events->Release();
  lib->Release();
}
