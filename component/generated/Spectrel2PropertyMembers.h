// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The property members of ISpectrel2, run over the property table: each get and put hands its
// property's dispatch identifier to Control::GetProperty or Control::PutProperty, which find the
// entry, read or write the value where the entry says and do what a change does. The methods and
// the members that pass objects are left to Control: _OnTimer, SetFormatArray, SendArray,
// get_ScaleFont, putref_ScaleFont.
#pragma once

#include "OndrelSpectrel2.h"

template <class Control>
class ISpectrel2PropertyMembers : public ISpectrel2 {
 public:
  STDMETHOD(get_BackColor)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_BACKCOLOR>(pVal);
  }
  STDMETHOD(put_BackColor)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_BACKCOLOR>(newVal);
  }
  STDMETHOD(get_GridColor)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_GRIDCOLOR>(pVal);
  }
  STDMETHOD(put_GridColor)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_GRIDCOLOR>(newVal);
  }
  STDMETHOD(get_ScaleColor)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_SCALECOLOR>(pVal);
  }
  STDMETHOD(put_ScaleColor)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_SCALECOLOR>(newVal);
  }
  STDMETHOD(get_TextColor)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_TEXTCOLOR>(pVal);
  }
  STDMETHOD(put_TextColor)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_TEXTCOLOR>(newVal);
  }
  STDMETHOD(get_LineColorLeft)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_LINECOLORLEFT>(pVal);
  }
  STDMETHOD(put_LineColorLeft)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_LINECOLORLEFT>(newVal);
  }
  STDMETHOD(get_LineColorRight)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_LINECOLORRIGHT>(pVal);
  }
  STDMETHOD(put_LineColorRight)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_LINECOLORRIGHT>(newVal);
  }
  STDMETHOD(get_BorderColor)(OLE_COLOR* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_BORDERCOLOR>(pVal);
  }
  STDMETHOD(put_BorderColor)(OLE_COLOR newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_BORDERCOLOR>(newVal);
  }
  STDMETHOD(get_VisType)(VisTypeConstants* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_VISTYPE>(pVal);
  }
  STDMETHOD(put_VisType)(VisTypeConstants newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_VISTYPE>(newVal);
  }
  STDMETHOD(get_GridVisible)(VARIANT_BOOL* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_GRIDVISIBLE>(pVal);
  }
  STDMETHOD(put_GridVisible)(VARIANT_BOOL newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_GRIDVISIBLE>(newVal);
  }
  STDMETHOD(get_ScaleXVisible)(VARIANT_BOOL* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_SCALEXVISIBLE>(pVal);
  }
  STDMETHOD(put_ScaleXVisible)(VARIANT_BOOL newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_SCALEXVISIBLE>(newVal);
  }
  STDMETHOD(get_ScaleYVisible)(VARIANT_BOOL* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_SCALEYVISIBLE>(pVal);
  }
  STDMETHOD(put_ScaleYVisible)(VARIANT_BOOL newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_SCALEYVISIBLE>(newVal);
  }
  STDMETHOD(get_BorderStyle)(BorderTypeConstants* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_BORDERSTYLE>(pVal);
  }
  STDMETHOD(put_BorderStyle)(BorderTypeConstants newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_BORDERSTYLE>(newVal);
  }
  STDMETHOD(get_ArrayFrequency)(LONG* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_ARRAYFREQUENCY>(pVal);
  }
  STDMETHOD(get_WindowArraySize)(LONG* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_WINDOWARRAYSIZE>(pVal);
  }
  STDMETHOD(put_WindowArraySize)(LONG newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_WINDOWARRAYSIZE>(newVal);
  }
  STDMETHOD(get_GridYMin)(LONG* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_GRIDYMIN>(pVal);
  }
  STDMETHOD(put_GridYMin)(LONG newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_GRIDYMIN>(newVal);
  }
  STDMETHOD(get_GridYMax)(LONG* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_GRIDYMAX>(pVal);
  }
  STDMETHOD(put_GridYMax)(LONG newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_GRIDYMAX>(newVal);
  }
  STDMETHOD(get_ArrayChannels)(ChannelsConstants* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_ARRAYCHANNELS>(pVal);
  }
  STDMETHOD(get_WindowFFTType)(FFTWindowEnum* pVal) override {
    return static_cast<Control*>(this)->template GetProperty<DISPID_SPECTREL2_WINDOWFFTTYPE>(pVal);
  }
  STDMETHOD(put_WindowFFTType)(FFTWindowEnum newVal) override {
    return static_cast<Control*>(this)->template PutProperty<DISPID_SPECTREL2_WINDOWFFTTYPE>(newVal);
  }
};
