#include "component/Spectrel2Proxy.h"

#include "OndrelSpectrel2.h"
#include "platform/com/Apartment.h"
#include "platform/ole/Stream.h"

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

struct Spectrel2Proxy : InterfaceProxy<ISpectrel2> {
  using InterfaceProxy::InterfaceProxy;

  // ---- IDispatch. The type information is immutable and answers on any thread.
  ONDREL_PROXY_METHOD(GetTypeInfoCount, (UINT * pctinfo), (pctinfo))
  ONDREL_PROXY_METHOD(GetTypeInfo, (UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo), (iTInfo, lcid, ppTInfo))
  ONDREL_PROXY_METHOD(GetIDsOfNames, (REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId),
                      (riid, rgszNames, cNames, lcid, rgDispId))
  ONDREL_PROXY_METHOD(Invoke,
                      (DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                       VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr),
                      (dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr))

  // ---- ISpectrel2
  ONDREL_PROXY_METHOD(_OnTimer, (), ())
  ONDREL_PROXY_METHOD(SetFormatArray, (FrequencyConstants Frequency, ChannelsConstants nChannels),
                      (Frequency, nChannels))
  ONDREL_PROXY_METHOD(SendArray, (SAFEARRAY * *InpArray), (InpArray))
  ONDREL_PROXY_METHOD(get_BackColor, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BackColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridColor, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleColor, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_TextColor, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_TextColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_LineColorLeft, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_LineColorLeft, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_LineColorRight, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_LineColorRight, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_BorderColor, (OLE_COLOR * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BorderColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_VisType, (VisTypeConstants * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_VisType, (VisTypeConstants newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridVisible, (VARIANT_BOOL * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleXVisible, (VARIANT_BOOL * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleXVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleYVisible, (VARIANT_BOOL * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleYVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_BorderStyle, (BorderTypeConstants * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BorderStyle, (BorderTypeConstants newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ArrayFrequency, (LONG * pVal), (pVal))
  ONDREL_PROXY_METHOD(get_WindowArraySize, (LONG * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_WindowArraySize, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridYMin, (LONG * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridYMin, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridYMax, (LONG * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridYMax, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ArrayChannels, (ChannelsConstants * pVal), (pVal))
  ONDREL_PROXY_METHOD(get_WindowFFTType, (FFTWindowEnum * pVal), (pVal))
  ONDREL_PROXY_METHOD(put_WindowFFTType, (FFTWindowEnum newVal), (newVal))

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

}  // namespace

void RegisterSpectrel2Proxy() { RegisterProxyFactory(IID_ISpectrel2, &CreateProxy<Spectrel2Proxy>); }
