// A control active in place in the project's container, and a dispatch sink that records every
// call it receives, for the event and scale-font tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "component/Spectrel2.h"
#include "tests/component/ControlProbe.h"
#include "tools/container/Container.h"

using EventsProbe = ControlProbe;

struct ReceivedCall {
  DISPID id;
  UINT namedArgs;
  bool hasResult;
  std::vector<VARTYPE> types;  // as they arrived, last argument first
  std::vector<LONG> values;    // in declaration order
};

// A counted sink; it is freed when its last reference goes, so a sink freed while it is being
// called shows as a use after free in the sanitizer build.
class RecordingSink : public ComObjectRoot, public IDispatch {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(RecordingSink)
  {&IID_IDispatch, InterfaceOffset<RecordingSink, IDispatch>()},
  {&DIID__ISpectrel2Events, InterfaceOffset<RecordingSink, IDispatch>()},
  ONDREL_END_INTERFACE_TABLE()

  static ComPtr<RecordingSink> Make(bool* destroyed = nullptr) {
    ComObject<RecordingSink>* sink = nullptr;
    EXPECT_EQ(ComObject<RecordingSink>::CreateInstance(&sink), S_OK);
    sink->m_destroyed = destroyed;
    return ComPtr<RecordingSink>(sink);
  }

  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                    UINT*) override {
    ReceivedCall call{id, params->cNamedArgs, result != nullptr, {}, {}};
    for (UINT i = 0; i < params->cArgs; ++i) {
      call.types.push_back(params->rgvarg[i].vt);
      call.values.insert(call.values.begin(), params->rgvarg[i].lVal);
    }
    calls.push_back(call);
    // A sink may leave something in its result; the caller must clear it.
    if (result) Variant::String(u"discarded").Detach(result);
    if (onInvoke) onInvoke();
    return status;
  }

  std::vector<DISPID> Ids() const {
    std::vector<DISPID> ids;
    for (const ReceivedCall& c : calls) ids.push_back(c.id);
    return ids;
  }

  std::vector<ReceivedCall> calls;
  HRESULT status = S_OK;
  std::function<void()> onInvoke;

 protected:
  ~RecordingSink() {
    if (m_destroyed) *m_destroyed = true;
  }

 private:
  bool* m_destroyed = nullptr;
};

class ActiveControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    baselineObjects = CurrentComModule().ObjectCount();
    ComObject<EventsProbe>* created = nullptr;
    ASSERT_EQ(ComObject<EventsProbe>::CreateInstance(&created), S_OK);
    probe = created;
    spectrel = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(container.Attach(spectrel.Get()), S_OK);
    ASSERT_EQ(spectrel->QueryInterface(IID_IConnectionPointContainer, OutVoid(points)), S_OK);
    ASSERT_EQ(points->FindConnectionPoint(DIID__ISpectrel2Events, events.ReleaseAndGetAddressOf()), S_OK);
  }
  void TearDown() override {
    events = nullptr;
    points = nullptr;
    container.Close();
    probe = nullptr;
    spectrel = nullptr;
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "an object leaked";
  }
  // Active in place at (0, 0), width × height pixels.
  void ActivateAt(int width, int height) {
    ASSERT_EQ(container.Embed(), S_OK);
    ASSERT_EQ(container.Activate({0, 0, width, height}), S_OK);
    ASSERT_EQ(container.Resize(width, height), S_OK);
    container.PumpMessages();
    ASSERT_NE(container.ControlWindow(), nullptr);
  }
  DWORD Connect(IUnknown* sink) {
    DWORD cookie = 0;
    EXPECT_EQ(events->Advise(sink, &cookie), S_OK);
    return cookie;
  }
  LRESULT Send(UINT msg, int x, int y) {
    LPARAM lp = static_cast<LPARAM>((static_cast<DWORD>(static_cast<WORD>(y)) << 16) | static_cast<WORD>(x));
    return SendMessage(container.ControlWindow(), msg, 0, lp);
  }

  LONG baselineObjects = 0;
  SpectrelContainer container{640, 480};
  ComPtr<ISpectrel2> spectrel;
  EventsProbe* probe = nullptr;
  ComPtr<IConnectionPointContainer> points;
  ComPtr<IConnectionPoint> events;
};
