// The standard font object's class, shared by its creation, dispatch and persistence files.
#pragma once

#include <string>
#include <vector>

#include "platform/automation/Font.h"
#include "platform/com/ComObject.h"
#include "platform/ole/Persist.h"

// The font's description, exactly what persists.
struct FontDescription {
  std::u16string name;
  LONGLONG size = 0;  // 1/10000 point, 0 … FontMaxSize
  SHORT weight = FW_NORMAL;
  SHORT charset = 0;
  bool italic = false;
  bool underline = false;
  bool strikethrough = false;

  bool operator==(const FontDescription&) const = default;
};

// The face name's ANSI bytes as the drawing layer and the stream take them: code units up to
// 0xFF as themselves, anything else '?', at most FontMaxNameBytes.
std::string FontNameToAnsi(std::u16string_view name);
std::u16string FontNameFromAnsi(std::string_view bytes);

// All members run on the thread that uses the object; nothing locks.
class StdFont : public ComObjectRoot, public IFont, public IFontDisp, public IPersistStream {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(StdFont)
  ONDREL_INTERFACE_ENTRY(IFont)
  {&IID_IFontDisp, InterfaceOffset<StdFont, IFontDisp>()},
  {&IID_IDispatch, InterfaceOffset<StdFont, IFontDisp>()},
  ONDREL_INTERFACE_ENTRY(IPersistStream)
  ONDREL_INTERFACE_ENTRY_VIA(IPersist, IPersistStream)
  ONDREL_END_INTERFACE_TABLE()

  // Creates one holding desc and returns its riid interface.
  static HRESULT Create(const FontDescription& desc, REFIID riid, void** ppv);

  const FontDescription& Description() const { return m_desc; }

  // ---- IFont
  STDMETHOD(get_Name)(BSTR* pName) override;
  STDMETHOD(put_Name)(BSTR name) override;
  STDMETHOD(get_Size)(CY* pSize) override;
  STDMETHOD(put_Size)(CY size) override;
  STDMETHOD(get_Bold)(BOOL* pBold) override;
  STDMETHOD(put_Bold)(BOOL bold) override;
  STDMETHOD(get_Italic)(BOOL* pItalic) override;
  STDMETHOD(put_Italic)(BOOL italic) override;
  STDMETHOD(get_Underline)(BOOL* pUnderline) override;
  STDMETHOD(put_Underline)(BOOL underline) override;
  STDMETHOD(get_Strikethrough)(BOOL* pStrikethrough) override;
  STDMETHOD(put_Strikethrough)(BOOL strikethrough) override;
  STDMETHOD(get_Weight)(SHORT* pWeight) override;
  STDMETHOD(put_Weight)(SHORT weight) override;
  STDMETHOD(get_Charset)(SHORT* pCharset) override;
  STDMETHOD(put_Charset)(SHORT charset) override;
  STDMETHOD(get_hFont)(HFONT* phFont) override;
  STDMETHOD(Clone)(IFont** ppFont) override;
  STDMETHOD(IsEqual)(IFont* pFontOther) override;
  STDMETHOD(SetRatio)(LONG cyLogical, LONG cyHimetric) override;
  STDMETHOD(QueryTextMetrics)(TEXTMETRICOLE* pTM) override;
  STDMETHOD(AddRefHfont)(HFONT hFont) override;
  STDMETHOD(ReleaseHfont)(HFONT hFont) override;
  STDMETHOD(SetHdc)(HDC hDC) override;

  // ---- IDispatch (IFontDisp): the eight properties by their standard identifiers
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) override;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // ---- IPersist, IPersistStream
  STDMETHOD(GetClassID)(CLSID* clsid) override;
  STDMETHOD(IsDirty)() override;
  // Reads one record; a short stream is STG_E_READFAULT, a version other than 1, a weight above
  // 1000 or a name of 32 bytes or more E_UNEXPECTED. On failure the font keeps its description.
  STDMETHOD(Load)(IStream* stream) override;
  STDMETHOD(Save)(IStream* stream, BOOL clearDirty) override;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) override;

 protected:
  StdFont() = default;
  ~StdFont();

 private:
  // The description changed: the current handle is retired (it stays valid, see below).
  void Changed();
  LONG CharacterHeight() const;
  // The description of the handle the current description and ratio ask for.
  LOGFONTA CurrentLogFont() const;
  // The current handle is no longer current (it stays valid, see below).
  void RetireHandle();
  // Deletes the least recently used retired handles beyond the ones kept.
  void TrimRetired();

  FontDescription m_desc;
  bool m_dirty = false;
  // Logical units per HIMETRIC unit of height; 0 until SetRatio, meaning the screen's pixels.
  LONG m_ratioLogical = 0;
  LONG m_ratioHimetric = 0;
  HDC m_hdc = nullptr;  // the caller's, not owned
  HFONT m_font = nullptr;  // the current handle, one of m_handles
  // Every handle the object holds: the current one, those locked with AddRefHfont, and the
  // handles of the last MaxRetiredHandles descriptions, so that a holder that took a handle
  // before a change (a control drawing with it) still draws with it for a while, and a
  // description used again gets its handle back. Older unlocked handles are deleted, so an
  // object changed in a loop holds a bounded number.
  struct Handle {
    HFONT font = nullptr;
    LOGFONTA logFont{};
    int locks = 0;
    unsigned long long lastUsed = 0;
  };
  static constexpr std::size_t MaxRetiredHandles = 16;
  std::vector<Handle> m_handles;
  unsigned long long m_uses = 0;
};
