// The standard font object: a font description with automation properties, a drawing-layer font
// handle made from it, and stream persistence in the standard format.
//
// Persisted data (after the class identifier, which the caller writes):
//   version (1 byte, 1), character set (2, signed), flags (1: 0x02 italic, 0x04 underline,
//   0x08 strike-out), weight (2, signed, 0 to 1000), size in 1/10000 point (4, unsigned),
//   face name length (1, below 32), face name (ANSI bytes, no terminator). Little-endian.
#pragma once

#include "platform/automation/Dispatch.h"
#include "platform/automation/FontDisp.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdi.h"

inline constexpr IID IID_IFont = {0xBEF6E002, 0xA874, 0x101A, {0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}};
inline constexpr CLSID CLSID_StdFont = {
    0x0BE35203, 0x8F91, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};

// Dispatch identifiers of the font's properties.
constexpr DISPID DISPID_FONT_NAME = 0;
constexpr DISPID DISPID_FONT_SIZE = 2;
constexpr DISPID DISPID_FONT_BOLD = 3;
constexpr DISPID DISPID_FONT_ITALIC = 4;
constexpr DISPID DISPID_FONT_UNDER = 5;
constexpr DISPID DISPID_FONT_STRIKE = 6;
constexpr DISPID DISPID_FONT_WEIGHT = 7;
constexpr DISPID DISPID_FONT_CHARSET = 8;

struct FONTDESC {
  UINT cbSizeofstruct;
  LPOLESTR lpstrName;
  CY cySize;  // 1/10000 point
  SHORT sWeight;
  SHORT sCharset;
  BOOL fItalic;
  BOOL fUnderline;
  BOOL fStrikethrough;
};
using LPFONTDESC = FONTDESC*;

// The wide form of the text metrics, as the font object reports them.
struct TEXTMETRICOLE {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  OLECHAR tmFirstChar;
  OLECHAR tmLastChar;
  OLECHAR tmDefaultChar;
  OLECHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct IFont : IUnknown {
  STDMETHOD(get_Name)(BSTR* pName) PURE;
  STDMETHOD(put_Name)(BSTR name) PURE;
  STDMETHOD(get_Size)(CY* pSize) PURE;
  STDMETHOD(put_Size)(CY size) PURE;
  STDMETHOD(get_Bold)(BOOL* pBold) PURE;
  STDMETHOD(put_Bold)(BOOL bold) PURE;
  STDMETHOD(get_Italic)(BOOL* pItalic) PURE;
  STDMETHOD(put_Italic)(BOOL italic) PURE;
  STDMETHOD(get_Underline)(BOOL* pUnderline) PURE;
  STDMETHOD(put_Underline)(BOOL underline) PURE;
  STDMETHOD(get_Strikethrough)(BOOL* pStrikethrough) PURE;
  STDMETHOD(put_Strikethrough)(BOOL strikethrough) PURE;
  STDMETHOD(get_Weight)(SHORT* pWeight) PURE;
  STDMETHOD(put_Weight)(SHORT weight) PURE;
  STDMETHOD(get_Charset)(SHORT* pCharset) PURE;
  STDMETHOD(put_Charset)(SHORT charset) PURE;
  STDMETHOD(get_hFont)(HFONT* phFont) PURE;
  STDMETHOD(Clone)(IFont** ppFont) PURE;
  STDMETHOD(IsEqual)(IFont* pFontOther) PURE;
  STDMETHOD(SetRatio)(LONG cyLogical, LONG cyHimetric) PURE;
  STDMETHOD(QueryTextMetrics)(TEXTMETRICOLE* pTM) PURE;
  STDMETHOD(AddRefHfont)(HFONT hFont) PURE;
  STDMETHOD(ReleaseHfont)(HFONT hFont) PURE;
  STDMETHOD(SetHdc)(HDC hDC) PURE;
};
using LPFONT = IFont*;

ONDREL_DECLARE_INTERFACE_ID(IFont, IID_IFont);

// Limits of the description. The size must fit the persisted 32-bit field.
constexpr SHORT FontMaxWeight = 1000;
constexpr LONGLONG FontMaxSize = 0xFFFFFFFFLL;  // 1/10000 point
constexpr UINT FontMaxNameBytes = 31;           // persisted and drawing-layer face names

// Creates a standard font object from desc and returns its riid interface (IFont, IFontDisp,
// IDispatch, IPersistStream, IPersist, IUnknown). A null desc gives the default font ("System",
// 12 pt, weight 400). A null or empty name is "System"; a description outside the limits above
// (weight, size) or with a structure size below FONTDESC's is E_INVALIDARG. A face name is kept
// as given, but only its first 31 ANSI bytes reach the drawing layer and the stream.
HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** ppv);
