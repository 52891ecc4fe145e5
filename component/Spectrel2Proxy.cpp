#include "component/Spectrel2Proxy.h"

#include "OndrelSpectrel2.h"
#include "OndrelSpectrel2Levels.h"
#include "component/generated/Spectrel2ProxyMembers.h"
#include "platform/com/Apartment.h"
#include "platform/com/Stream.h"

namespace {

// Moves a font object from the calling apartment into the one that runs call, through a stream:
// the object never crosses as a raw pointer. Where no proxy exists for the font's interface the
// unmarshalling fails with its status and call is not made.
template <class Call>
HRESULT WithMarshalledFont(IFontDisp* font, Call&& call) {
  if (!font) return call(nullptr);
  IStream* stream = nullptr;
  HRESULT hr = CoMarshalInterThreadInterfaceInStream(IID_IFontDisp, font, &stream);
  if (FAILED(hr)) return hr;
  return call(stream);
}

HRESULT UnmarshalFont(IStream* stream, ComPtr<IFontDisp>* font) {
  if (!stream) return S_OK;
  return CoGetInterfaceAndReleaseStream(stream, IID_IFontDisp, OutVoid(*font));
}

struct Spectrel2Proxy : ISpectrel2ProxyMembers {
  using ISpectrel2ProxyMembers::ISpectrel2ProxyMembers;

  // ---- IDispatch. The type information is immutable and answers on any thread.
  ONDREL_PROXY_METHOD(GetTypeInfoCount, (UINT * pctinfo), (pctinfo))
  ONDREL_PROXY_METHOD(GetTypeInfo, (UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo), (iTInfo, lcid, ppTInfo))
  ONDREL_PROXY_METHOD(GetIDsOfNames, (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId),
                      (riid, rgszNames, cNames, lcid, rgDispId))
  ONDREL_PROXY_METHOD(Invoke,
                      (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                       VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr),
                      (dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr))

  // The font object lives in one apartment or the other; it travels marshalled both ways.
  STDMETHOD(get_ScaleFont)(IFontDisp** pVal) override {
    if (!pVal) return E_POINTER;
    *pVal = nullptr;
    IStream* stream = nullptr;
    HRESULT hr = Call([&](ISpectrel2* real) {
      ComPtr<IFontDisp> font;
      HRESULT got = real->get_ScaleFont(OutPtr(font));
      if (FAILED(got)) return got;
      return font ? CoMarshalInterThreadInterfaceInStream(IID_IFontDisp, font.Get(), &stream) : S_OK;
    });
    if (FAILED(hr)) {
      ComPtr<IFontDisp> dropped;
      UnmarshalFont(stream, &dropped);
      return hr;
    }
    ComPtr<IFontDisp> font;
    hr = UnmarshalFont(stream, &font);
    if (SUCCEEDED(hr)) *pVal = font.Detach();
    return hr;
  }
  STDMETHOD(putref_ScaleFont)(IFontDisp* newVal) override {
    return WithMarshalledFont(newVal, [&](IStream* stream) {
      bool consumed = false;
      HRESULT hr = Call([&](ISpectrel2* real) {
        consumed = true;
        ComPtr<IFontDisp> font;
        HRESULT got = UnmarshalFont(stream, &font);
        if (FAILED(got)) return got;
        return real->putref_ScaleFont(font.Get());
      });
      // A call that never reached the control leaves the packet to be taken back here.
      if (!consumed) {
        ComPtr<IFontDisp> dropped;
        UnmarshalFont(stream, &dropped);
      }
      return hr;
    });
  }
};

// The levels are copied into the caller's array, which the waiting caller keeps alive.
struct Spectrel2LevelsProxy : InterfaceProxy<ISpectrel2Levels> {
  using InterfaceProxy::InterfaceProxy;

  ONDREL_PROXY_METHOD(GetAnalysisSize, (LONG * size), (size))
  ONDREL_PROXY_METHOD(GetSampleRate, (LONG * rate), (rate))
  ONDREL_PROXY_METHOD(GetChannelCount, (LONG * channels), (channels))
  ONDREL_PROXY_METHOD(GetLatestLevels, (LONG channel, LONG first, LONG count, float* levels),
                      (channel, first, count, levels))
  ONDREL_PROXY_METHOD(GetShownLevels, (LONG channel, LONG first, LONG count, float* levels),
                      (channel, first, count, levels))
};

bool registeredHere = false;

// A module that goes takes its proxy code with it; the registration must not outlive it.
__attribute__((destructor)) void UnregisterSpectrel2Proxy() {
  if (!registeredHere) return;
  UnregisterProxyFactory(IID_ISpectrel2);
  UnregisterProxyFactory(IID_ISpectrel2Levels);
}

}  // namespace

void RegisterSpectrel2Proxy() {
  RegisterProxyFactory(IID_ISpectrel2, &CreateProxy<Spectrel2Proxy>);
  RegisterProxyFactory(IID_ISpectrel2Levels, &CreateProxy<Spectrel2LevelsProxy>);
  registeredHere = true;
}
