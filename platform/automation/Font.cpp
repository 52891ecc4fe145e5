/*
 * Implements the font object: a description in m_desc and a cache of drawing-layer handles made
 * from it on demand. A setter that really changes a value calls Changed, which clears m_font; the
 * next get_hFont then looks for a cached handle with the same log font, or creates one. m_handles
 * owns the handles: TrimRetired deletes the oldest unlocked ones beyond a limit, and the
 * destructor deletes the rest. OleCreateFontIndirect checks a caller's descriptor and passes it on
 * to StdFont::Create.
 */
#include "platform/automation/Font.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/automation/FontObject.h"

// Each code unit gives one byte, so a surrogate pair becomes two question marks and a long name is
// cut at the limit.
std::string FontNameToAnsi(std::u16string_view name) {
  std::string bytes;
  for (char16_t c : name) {
    if (bytes.size() == FontMaxNameBytes) break;
    bytes.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return bytes;
}

std::u16string FontNameFromAnsi(std::string_view bytes) {
  std::u16string name;
  // The step through unsigned char stops sign extension where char is signed: 0xE9 must become
  // U+00E9, not U+FFE9.
  for (char c : bytes) name.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return name;
}

namespace {

constexpr LONGLONG DefaultFontSize = 120000;  // 12 pt
constexpr SHORT BoldWeight = FW_BOLD;
constexpr SHORT BoldThreshold = 550;  // Bold reads true above this weight

bool ValidWeight(LONGLONG weight) { return weight >= 0 && weight <= FontMaxWeight; }
bool ValidSize(LONGLONG size) { return size >= 0 && size <= FontMaxSize; }

// a · b / c in 64 bits with the halves rounded away from zero, saturated to 32 bits.
LONG ScaleRounded(long double a, long double b, long double c) {
  long double value = std::round(a * b / c);
  // Range checks come before the cast, because converting an out-of-range floating value to LONG
  // is undefined.
  if (value > std::numeric_limits<LONG>::max()) return std::numeric_limits<LONG>::max();
  if (value < std::numeric_limits<LONG>::min()) return std::numeric_limits<LONG>::min();
  return static_cast<LONG>(value);
}

}  // namespace

HRESULT OleCreateFontIndirect(FONTDESC* desc, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  FontDescription font;
  if (!desc) {
    font.name = u"System";
    font.size = DefaultFontSize;
    return StdFont::Create(font, riid, ppv);
  }
  // Checked before the other fields are read; a larger structure is accepted.
  if (desc->cbSizeofstruct < sizeof(FONTDESC)) return E_INVALIDARG;
  if (!ValidWeight(desc->sWeight) || !ValidSize(desc->cySize.int64)) return E_INVALIDARG;
  // A null or empty name falls back to System here, whereas put_Name refuses one.
  font.name = desc->lpstrName && desc->lpstrName[0] ? std::u16string(desc->lpstrName) : std::u16string(u"System");
  font.size = desc->cySize.int64;
  font.weight = desc->sWeight;
  font.charset = desc->sCharset;
  font.italic = desc->fItalic != FALSE;
  font.underline = desc->fUnderline != FALSE;
  font.strikethrough = desc->fStrikethrough != FALSE;
  return StdFont::Create(font, riid, ppv);
}

HRESULT StdFont::Create(const FontDescription& desc, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComObject<StdFont>* object = nullptr;
  HRESULT hr = ComObject<StdFont>::CreateInstance(&object);
  if (FAILED(hr)) return hr;
  // Stored directly rather than through the setters, so a new object starts out not dirty. No
  // range is checked here; that is up to the caller.
  object->m_desc = desc;
  // This reference keeps the object alive across QueryInterface. After the Release below, only the
  // reference handed to the caller remains.
  object->AddRef();
  hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// Handles still locked go with the object: no one can release them any more.
StdFont::~StdFont() {
  for (const Handle& handle : m_handles) DeleteObject(handle.font);
}

// For changes that need saving. Load and SetRatio call RetireHandle instead, since neither may
// mark the font dirty.
void StdFont::Changed() {
  m_dirty = true;
  RetireHandle();
}

void StdFont::RetireHandle() {
  // Cleared first, because TrimRetired passes over the handle equal to m_font and would not count
  // this one as retired.
  m_font = nullptr;
  TrimRetired();
}

void StdFont::TrimRetired() {
  // Each pass counts the unlocked handles that are not current, notes the one used longest ago and
  // deletes at most that one. It then scans afresh, since erase invalidates the iterators. With 17
  // retired, the first pass deletes one and the second finds 16 and returns. Locked handles do not
  // count towards the limit.
  for (;;) {
    std::size_t retired = 0;
    auto oldest = m_handles.end();
    for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
      if (it->font == m_font || it->locks > 0) continue;
      ++retired;
      if (oldest == m_handles.end() || it->lastUsed < oldest->lastUsed) oldest = it;
    }
    if (retired <= MaxRetiredHandles) return;
    DeleteObject(oldest->font);
    m_handles.erase(oldest);
  }
}

// ---- properties

HRESULT StdFont::get_Name(BSTR* pName) {
  if (!pName) return E_POINTER;
  *pName = SysAllocStringLen(m_desc.name.data(), static_cast<UINT>(m_desc.name.size()));
  // The caller owns the copy and frees it with SysFreeString.
  return *pName ? S_OK : E_OUTOFMEMORY;
}

HRESULT StdFont::put_Name(BSTR name) {
  if (!name) return E_INVALIDARG;
  // The length comes from the string's prefix, so embedded nulls are kept.
  std::u16string value(name, SysStringLen(name));
  if (value.empty()) return E_INVALIDARG;
  if (value != m_desc.name) {
    m_desc.name = std::move(value);
    Changed();
  }
  return S_OK;
}

HRESULT StdFont::get_Size(CY* pSize) {
  if (!pSize) return E_POINTER;
  pSize->int64 = m_desc.size;
  return S_OK;
}

HRESULT StdFont::put_Size(CY size) {
  if (!ValidSize(size.int64)) return E_INVALIDARG;
  if (size.int64 != m_desc.size) {
    m_desc.size = size.int64;
    Changed();
  }
  return S_OK;
}

HRESULT StdFont::get_Bold(BOOL* pBold) {
  if (!pBold) return E_POINTER;
  *pBold = m_desc.weight > BoldThreshold ? TRUE : FALSE;
  return S_OK;
}

// Bold has no field of its own and only moves the weight: TRUE on a weight of 900 lowers it to
// 700, and FALSE on 500 gives 400. get_Bold then derives its answer from the weight, where 550 is
// not yet bold and 551 is.
HRESULT StdFont::put_Bold(BOOL bold) { return put_Weight(bold ? BoldWeight : static_cast<SHORT>(FW_NORMAL)); }

// The setter reduces the BOOL to true or false before comparing, so a value of 5 on a flag already
// set changes nothing.
#define ONDREL_FONT_FLAG(Name, field)                  \
  HRESULT StdFont::get_##Name(BOOL* pValue) {          \
    if (!pValue) return E_POINTER;                     \
    *pValue = m_desc.field ? TRUE : FALSE;             \
    return S_OK;                                       \
  }                                                    \
  HRESULT StdFont::put_##Name(BOOL value) {            \
    if ((value != FALSE) != m_desc.field) {            \
      m_desc.field = value != FALSE;                   \
      Changed();                                       \
    }                                                  \
    return S_OK;                                       \
  }
ONDREL_FONT_FLAG(Italic, italic)
ONDREL_FONT_FLAG(Underline, underline)
ONDREL_FONT_FLAG(Strikethrough, strikethrough)
#undef ONDREL_FONT_FLAG

HRESULT StdFont::get_Weight(SHORT* pWeight) {
  if (!pWeight) return E_POINTER;
  *pWeight = m_desc.weight;
  return S_OK;
}

HRESULT StdFont::put_Weight(SHORT weight) {
  if (!ValidWeight(weight)) return E_INVALIDARG;
  if (weight != m_desc.weight) {
    m_desc.weight = weight;
    Changed();
  }
  return S_OK;
}

HRESULT StdFont::get_Charset(SHORT* pCharset) {
  if (!pCharset) return E_POINTER;
  *pCharset = m_desc.charset;
  return S_OK;
}

HRESULT StdFont::put_Charset(SHORT charset) {
  if (charset != m_desc.charset) {
    m_desc.charset = charset;
    Changed();
  }
  return S_OK;
}

// ---- the drawing-layer font

// The character height in logical units: the size in points at the screen's vertical resolution
// (size · dpi / 720000), or through the ratio a caller set, rounded.
LONG StdFont::CharacterHeight() const {
  // SetRatio refuses zeros, so both are nonzero once it has succeeded and the division below is
  // defined.
  if (m_ratioLogical != 0 && m_ratioHimetric != 0) {
    // 1 point is 2540 / 72 HIMETRIC.
    return ScaleRounded(static_cast<long double>(m_desc.size) * 2540, m_ratioLogical,
                        720000.0L * m_ratioHimetric);
  }
  HDC screen = CreateCompatibleDC(nullptr);
  int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) DeleteDC(screen);
  // With no screen context or no usable answer, 96 dpi is assumed, where 12 points come to 16
  // units.
  if (dpi <= 0) dpi = 96;
  return ScaleRounded(static_cast<long double>(m_desc.size), dpi, 720000.0L);
}

LOGFONTA StdFont::CurrentLogFont() const {
  // Zeroed in full because get_hFont compares whole structures with memcmp; stray bytes after the
  // face name would make equal fonts look different.
  LOGFONTA logfont{};
  // Negative: the character height, as point sizes mean, not the cell height.
  LONG height = CharacterHeight();
  // Negating the smallest LONG would overflow, so that case is given the largest value.
  logfont.lfHeight = height == std::numeric_limits<LONG>::min() ? std::numeric_limits<LONG>::max() : -height;
  logfont.lfWeight = m_desc.weight;
  logfont.lfItalic = m_desc.italic ? 1 : 0;
  logfont.lfUnderline = m_desc.underline ? 1 : 0;
  logfont.lfStrikeOut = m_desc.strikethrough ? 1 : 0;
  logfont.lfCharSet = static_cast<BYTE>(m_desc.charset);
  std::string face = FontNameToAnsi(m_desc.name);
  // copy writes no terminator; the last byte, left out here, stays zero and ends the name.
  face.copy(logfont.lfFaceName, LF_FACESIZE - 1);
  return logfont;
}

HRESULT StdFont::get_hFont(HFONT* phFont) {
  if (!phFont) return E_POINTER;
  *phFont = nullptr;
  Handle* current = nullptr;
  // When m_font is set this finds its entry, as TrimRetired never deletes the current handle. When
  // it is null nothing matches, since no null handle is ever stored.
  for (Handle& handle : m_handles) {
    if (handle.font == m_font) current = &handle;
  }
  if (!m_font) {
    const LOGFONTA logfont = CurrentLogFont();
    // Searches the retired and locked handles too: going from 12 points to 14 and back returns the
    // first handle again, if it has not been trimmed.
    for (Handle& handle : m_handles) {
      if (std::memcmp(&handle.logFont, &logfont, sizeof logfont) == 0) current = &handle;
    }
    if (!current) {
      HFONT made = CreateFontIndirectA(&logfont);
      // m_font stays null, so the next call tries again.
      if (!made) return E_OUTOFMEMORY;
      m_handles.push_back(Handle{made, logfont, 0, 0});
      // Taken after push_back, which may move the elements.
      current = &m_handles.back();
    }
    m_font = current->font;
  }
  // m_uses serves as a clock: a higher value means more recent use, which is what TrimRetired
  // orders by.
  current->lastUsed = ++m_uses;
  *phFont = m_font;
  return S_OK;
}

HRESULT StdFont::Clone(IFont** ppFont) {
  if (!ppFont) return E_POINTER;
  *ppFont = nullptr;
  ComPtr<IFont> copy;
  HRESULT hr = Create(m_desc, IID_IFont, OutVoid(copy));
  if (FAILED(hr)) return hr;
  // Valid because Create makes a StdFont and the pointer is its own IFont.
  auto* font = static_cast<StdFont*>(copy.Get());
  // The ratio and the device context are not part of the description, so they are copied by hand.
  // The copy gets no handles and is not dirty, even when this font is.
  font->m_ratioLogical = m_ratioLogical;
  font->m_ratioHimetric = m_ratioHimetric;
  font->m_hdc = m_hdc;
  *ppFont = copy.Detach();
  return S_OK;
}

HRESULT StdFont::IsEqual(IFont* pFontOther) {
  if (!pFontOther) return E_POINTER;
  FontDescription other;
  Bstr name;
  CY size{};
  BOOL italic = FALSE, underline = FALSE, strike = FALSE;
  // Asks through the interface, so any implementation of IFont can be compared. Bold is left out
  // because the weight decides it. A getter that fails makes the fonts unequal rather than the
  // call an error.
  if (FAILED(pFontOther->get_Name(name.Out())) || FAILED(pFontOther->get_Size(&size)) ||
      FAILED(pFontOther->get_Weight(&other.weight)) || FAILED(pFontOther->get_Charset(&other.charset)) ||
      FAILED(pFontOther->get_Italic(&italic)) || FAILED(pFontOther->get_Underline(&underline)) ||
      FAILED(pFontOther->get_Strikethrough(&strike)))
    return S_FALSE;
  other.name = std::u16string(name.View());
  other.size = size.int64;
  other.italic = italic != FALSE;
  other.underline = underline != FALSE;
  other.strikethrough = strike != FALSE;
  return other == m_desc ? S_OK : S_FALSE;
}

HRESULT StdFont::SetRatio(LONG cyLogical, LONG cyHimetric) {
  // Zero marks a ratio that was never set, so after a successful call there is no way back to the
  // screen's resolution.
  if (cyLogical == 0 || cyHimetric == 0) return E_FAIL;
  // Compares the numbers, not the quotient: going from 1:2 to 2:4 retires the handle, but
  // get_hFont then finds it again by its equal log font.
  if (cyLogical != m_ratioLogical || cyHimetric != m_ratioHimetric) {
    m_ratioLogical = cyLogical;
    m_ratioHimetric = cyHimetric;
    // The ratio is not part of the description: the font is not dirty, only its handle changes.
    RetireHandle();
  }
  return S_OK;
}

HRESULT StdFont::QueryTextMetrics(TEXTMETRICOLE* pTM) {
  if (!pTM) return E_POINTER;
  HFONT font = nullptr;
  HRESULT hr = get_hFont(&font);
  if (FAILED(hr)) return hr;
  HDC dc = CreateCompatibleDC(m_hdc);
  if (!dc) return E_OUTOFMEMORY;
  HGDIOBJ previous = SelectObject(dc, font);
  TEXTMETRICA tm{};
  BOOL measured = GetTextMetricsA(dc, &tm);
  // The font is deselected before the context goes, so the cached handle is not left selected in
  // it.
  SelectObject(dc, previous);
  DeleteDC(dc);
  if (!measured) return E_FAIL;
  pTM->tmHeight = tm.tmHeight;
  pTM->tmAscent = tm.tmAscent;
  pTM->tmDescent = tm.tmDescent;
  pTM->tmInternalLeading = tm.tmInternalLeading;
  pTM->tmExternalLeading = tm.tmExternalLeading;
  pTM->tmAveCharWidth = tm.tmAveCharWidth;
  pTM->tmMaxCharWidth = tm.tmMaxCharWidth;
  pTM->tmWeight = tm.tmWeight;
  pTM->tmOverhang = tm.tmOverhang;
  pTM->tmDigitizedAspectX = tm.tmDigitizedAspectX;
  pTM->tmDigitizedAspectY = tm.tmDigitizedAspectY;
  pTM->tmFirstChar = tm.tmFirstChar;
  pTM->tmLastChar = tm.tmLastChar;
  pTM->tmDefaultChar = tm.tmDefaultChar;
  pTM->tmBreakChar = tm.tmBreakChar;
  pTM->tmItalic = tm.tmItalic;
  pTM->tmUnderlined = tm.tmUnderlined;
  pTM->tmStruckOut = tm.tmStruckOut;
  pTM->tmPitchAndFamily = tm.tmPitchAndFamily;
  pTM->tmCharSet = tm.tmCharSet;
  return S_OK;
}

// A lock keeps a handle of this object valid through any number of changes, until it is
// released as often as it was locked. A handle that is not one of this object's is S_FALSE.
HRESULT StdFont::AddRefHfont(HFONT hFont) {
  if (!hFont) return E_INVALIDARG;
  // Retired handles match as well, so one fetched before a change can still be locked until it is
  // trimmed.
  for (Handle& handle : m_handles) {
    if (handle.font != hFont) continue;
    ++handle.locks;
    return S_OK;
  }
  return S_FALSE;
}

HRESULT StdFont::ReleaseHfont(HFONT hFont) {
  if (!hFont) return E_INVALIDARG;
  for (Handle& handle : m_handles) {
    if (handle.font != hFont) continue;
    // An unmatched release is turned away, which keeps the count from going negative.
    if (handle.locks == 0) return S_FALSE;
    --handle.locks;
    // The last unlock can make the handle one retired too many, and this call may delete that very
    // entry; the loop variable must not be used afterwards.
    TrimRetired();
    return S_OK;
  }
  return S_FALSE;
}

HRESULT StdFont::SetHdc(HDC hDC) {
  // Used only by QueryTextMetrics and copied by Clone; existing handles stay as they are.
  m_hdc = hDC;
  return S_OK;
}
