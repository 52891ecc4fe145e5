// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// An engine that is also an ISpectrel2: each member is passed on to Engine's member of the same
// name, which it hides; a getter of an enumeration reads the engine's 32-bit value into the
// enumeration. Members that pass objects are left to the class that derives from this one:
// get_ScaleFont, putref_ScaleFont.
#pragma once

#include "OndrelSpectrel2.h"

template <class Engine>
class ISpectrel2Forwarder : public Engine, public ISpectrel2 {
 public:
  STDMETHOD(_OnTimer)() override { return Engine::_OnTimer(); }
  STDMETHOD(SetFormatArray)(FrequencyConstants Frequency, ChannelsConstants nChannels) override { return Engine::SetFormatArray(Frequency, nChannels); }
  STDMETHOD(SendArray)(SAFEARRAY** InpArray) override { return Engine::SendArray(InpArray); }
  STDMETHOD(get_BackColor)(OLE_COLOR* pVal) override { return Engine::get_BackColor(pVal); }
  STDMETHOD(put_BackColor)(OLE_COLOR newVal) override { return Engine::put_BackColor(newVal); }
  STDMETHOD(get_GridColor)(OLE_COLOR* pVal) override { return Engine::get_GridColor(pVal); }
  STDMETHOD(put_GridColor)(OLE_COLOR newVal) override { return Engine::put_GridColor(newVal); }
  STDMETHOD(get_ScaleColor)(OLE_COLOR* pVal) override { return Engine::get_ScaleColor(pVal); }
  STDMETHOD(put_ScaleColor)(OLE_COLOR newVal) override { return Engine::put_ScaleColor(newVal); }
  STDMETHOD(get_TextColor)(OLE_COLOR* pVal) override { return Engine::get_TextColor(pVal); }
  STDMETHOD(put_TextColor)(OLE_COLOR newVal) override { return Engine::put_TextColor(newVal); }
  STDMETHOD(get_LineColorLeft)(OLE_COLOR* pVal) override { return Engine::get_LineColorLeft(pVal); }
  STDMETHOD(put_LineColorLeft)(OLE_COLOR newVal) override { return Engine::put_LineColorLeft(newVal); }
  STDMETHOD(get_LineColorRight)(OLE_COLOR* pVal) override { return Engine::get_LineColorRight(pVal); }
  STDMETHOD(put_LineColorRight)(OLE_COLOR newVal) override { return Engine::put_LineColorRight(newVal); }
  STDMETHOD(get_BorderColor)(OLE_COLOR* pVal) override { return Engine::get_BorderColor(pVal); }
  STDMETHOD(put_BorderColor)(OLE_COLOR newVal) override { return Engine::put_BorderColor(newVal); }
  STDMETHOD(get_VisType)(VisTypeConstants* pVal) override {
    LONG value = 0;
    HRESULT hr = Engine::get_VisType(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = static_cast<VisTypeConstants>(value);
    return hr;
  }
  STDMETHOD(put_VisType)(VisTypeConstants newVal) override { return Engine::put_VisType(newVal); }
  STDMETHOD(get_GridVisible)(VARIANT_BOOL* pVal) override { return Engine::get_GridVisible(pVal); }
  STDMETHOD(put_GridVisible)(VARIANT_BOOL newVal) override { return Engine::put_GridVisible(newVal); }
  STDMETHOD(get_ScaleXVisible)(VARIANT_BOOL* pVal) override { return Engine::get_ScaleXVisible(pVal); }
  STDMETHOD(put_ScaleXVisible)(VARIANT_BOOL newVal) override { return Engine::put_ScaleXVisible(newVal); }
  STDMETHOD(get_ScaleYVisible)(VARIANT_BOOL* pVal) override { return Engine::get_ScaleYVisible(pVal); }
  STDMETHOD(put_ScaleYVisible)(VARIANT_BOOL newVal) override { return Engine::put_ScaleYVisible(newVal); }
  STDMETHOD(get_BorderStyle)(BorderTypeConstants* pVal) override {
    LONG value = 0;
    HRESULT hr = Engine::get_BorderStyle(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = static_cast<BorderTypeConstants>(value);
    return hr;
  }
  STDMETHOD(put_BorderStyle)(BorderTypeConstants newVal) override { return Engine::put_BorderStyle(newVal); }
  STDMETHOD(get_ArrayFrequency)(LONG* pVal) override { return Engine::get_ArrayFrequency(pVal); }
  STDMETHOD(get_WindowArraySize)(LONG* pVal) override { return Engine::get_WindowArraySize(pVal); }
  STDMETHOD(put_WindowArraySize)(LONG newVal) override { return Engine::put_WindowArraySize(newVal); }
  STDMETHOD(get_GridYMin)(LONG* pVal) override { return Engine::get_GridYMin(pVal); }
  STDMETHOD(put_GridYMin)(LONG newVal) override { return Engine::put_GridYMin(newVal); }
  STDMETHOD(get_GridYMax)(LONG* pVal) override { return Engine::get_GridYMax(pVal); }
  STDMETHOD(put_GridYMax)(LONG newVal) override { return Engine::put_GridYMax(newVal); }
  STDMETHOD(get_ArrayChannels)(ChannelsConstants* pVal) override {
    LONG value = 0;
    HRESULT hr = Engine::get_ArrayChannels(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = static_cast<ChannelsConstants>(value);
    return hr;
  }
  STDMETHOD(get_WindowFFTType)(FFTWindowEnum* pVal) override {
    LONG value = 0;
    HRESULT hr = Engine::get_WindowFFTType(pVal ? &value : nullptr);
    if (SUCCEEDED(hr)) *pVal = static_cast<FFTWindowEnum>(value);
    return hr;
  }
  STDMETHOD(put_WindowFFTType)(FFTWindowEnum newVal) override { return Engine::put_WindowFFTType(newVal); }
};
