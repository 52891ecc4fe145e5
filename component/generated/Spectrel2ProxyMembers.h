// Generated from resources/OndrelSpectrel2.idl by scripts/gen/idl.py; edit the IDL, not this file.
// The members of ISpectrel2's proxy that make the call on the object's own thread with the
// arguments as they are (see InterfaceProxy). The proxy adds IDispatch's members and those that
// pass objects, which must travel marshalled: get_ScaleFont, putref_ScaleFont.
#pragma once

#include "OndrelSpectrel2.h"
#include "platform/com/Apartment.h"

class ISpectrel2ProxyMembers : public InterfaceProxy<ISpectrel2> {
 public:
  using InterfaceProxy::InterfaceProxy;

  ONDREL_PROXY_METHOD(_OnTimer, (), ())
  ONDREL_PROXY_METHOD(SetFormatArray, (FrequencyConstants Frequency, ChannelsConstants nChannels), (Frequency, nChannels))
  ONDREL_PROXY_METHOD(SendArray, (SAFEARRAY** InpArray), (InpArray))
  ONDREL_PROXY_METHOD(get_BackColor, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BackColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridColor, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleColor, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_TextColor, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_TextColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_LineColorLeft, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_LineColorLeft, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_LineColorRight, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_LineColorRight, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_BorderColor, (OLE_COLOR* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BorderColor, (OLE_COLOR newVal), (newVal))
  ONDREL_PROXY_METHOD(get_VisType, (VisTypeConstants* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_VisType, (VisTypeConstants newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridVisible, (VARIANT_BOOL* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleXVisible, (VARIANT_BOOL* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleXVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ScaleYVisible, (VARIANT_BOOL* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_ScaleYVisible, (VARIANT_BOOL newVal), (newVal))
  ONDREL_PROXY_METHOD(get_BorderStyle, (BorderTypeConstants* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_BorderStyle, (BorderTypeConstants newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ArrayFrequency, (LONG* pVal), (pVal))
  ONDREL_PROXY_METHOD(get_WindowArraySize, (LONG* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_WindowArraySize, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridYMin, (LONG* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridYMin, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_GridYMax, (LONG* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_GridYMax, (LONG newVal), (newVal))
  ONDREL_PROXY_METHOD(get_ArrayChannels, (ChannelsConstants* pVal), (pVal))
  ONDREL_PROXY_METHOD(get_WindowFFTType, (FFTWindowEnum* pVal), (pVal))
  ONDREL_PROXY_METHOD(put_WindowFFTType, (FFTWindowEnum newVal), (newVal))
};
