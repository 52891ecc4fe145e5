// An outer object that aggregates a control and counts every reference taken on it. Aggregated,
// each interface of the control counts on its outer object, so whatever the control, its sites
// or its threads keep of it shows here.
#pragma once

#include "platform/com/Unknown.h"

class CountingOuter : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    ++queries;
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown)) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    if (!inner) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return inner->QueryInterface(riid, ppv);
  }
  STDMETHOD_(ULONG, AddRef)() override {
    ++addRefs;
    return ++refs;
  }
  STDMETHOD_(ULONG, Release)() override {
    ++releases;
    return --refs;
  }

  ULONG refs = 1;  // the test's own; the object lives on the test's stack
  int addRefs = 0;
  int releases = 0;
  int queries = 0;
  IUnknown* inner = nullptr;  // the aggregate's non-delegating unknown, one reference owned by the test
};
