// A stand-in for the control behind ISpectrel2: every member records its call with its arguments
// and getters return what the test put in. Its IDispatch is the type-driven dispatch, served from
// the generated type library, as the control serves it.
#pragma once

#include "OndrelSpectrel2.h"
#include "Spectrel2TypeLibFile.h"
#include "platform/automation/TypeDispatch.h"

#include <memory>
#include <string>
#include <vector>

// Counts references, so that dispatch leaks and over-releases show.
struct FakeFont : IFontDisp {
  // Starts at the creator's own reference, so a balanced exchange ends at 1 again; 2 means a
  // reference was kept and 0 means one release too many.
  ULONG refs = 1;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IFontDisp)) {
      *ppv = static_cast<IFontDisp*>(this);
      // A successful query hands out a reference that the caller must release; the refusal below
      // leaves the count alone.
      ++refs;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts down without deleting, so a font can live on a test's stack and be inspected after any
  // release.
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// A dispatch object that is not a font.
struct PlainDispatch : FakeFont {
  // Still answers IUnknown and IDispatch through the base, so a caller finds out that this is no
  // font only by asking for the font interface. The refusal takes no reference.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IFontDisp)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return FakeFont::QueryInterface(riid, ppv);
  }
};

class FakeSpectrel2 : public ISpectrel2 {
 public:
  std::vector<std::string> calls;
  HRESULT failWith = S_OK;  // every member answers this when set
  OLE_COLOR colour = 0x40FF40;
  // Answers the integer and the enumeration getters alike, cast to the declared type.
  LONG number = 1024;
  // 1 counts as true but is not VARIANT_TRUE, which is -1, so a path that normalises booleans
  // would show.
  VARIANT_BOOL flag = 1;
  IFontDisp* font = nullptr;
  SAFEARRAY* lastArray = nullptr;
  ULONG refs = 1;

  // Builds the dispatch table from the library's description of ISpectrel2. It must succeed before
  // the four IDispatch members below are used, because they go through m_dispatch, which is null
  // until then.
  HRESULT Init(ITypeLib* lib) {
    ITypeInfo* info = nullptr;
    HRESULT hr = lib->GetTypeInfoOfGuid(IID_ISpectrel2, &info);
    if (FAILED(hr)) return hr;
    hr = TypeDispatch::Create(info, &m_dispatch);
    // The reference from the lookup is given back whether or not the table was built.
    info->Release();
    return hr;
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_ISpectrel2)) {
      *ppv = static_cast<ISpectrel2*>(this);
      ++refs;
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override { return m_dispatch->GetTypeInfoCount(n); }
  HRESULT GetTypeInfo(UINT i, LCID lcid, ITypeInfo** info) override { return m_dispatch->GetTypeInfo(i, lcid, info); }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return m_dispatch->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    // The table picks the member for the identifier and calls it on the pointer given here, so the
    // call comes back into this object and ends in Record.
    return m_dispatch->Invoke(static_cast<ISpectrel2*>(this), id, riid, lcid, flags, params, result, excep, argErr);
  }

  HRESULT _OnTimer() override { return Record("_OnTimer()"); }
  HRESULT SetFormatArray(FrequencyConstants f, ChannelsConstants c) override {
    return Record("SetFormatArray(" + std::to_string(f) + "," + std::to_string(c) + ")");
  }
  HRESULT SendArray(SAFEARRAY** a) override {
    // Keeps the pointer alone and copies no elements, so a test can compare it with the address it
    // sent.
    lastArray = a ? *a : nullptr;
    return Record("SendArray()");
  }
// A put records its value in decimal and does not store it, so a later get still answers colour.
// For example 0x707070 is recorded as 7368816.
#define FAKE_COLOUR(Name)                                                                    \
  HRESULT get_##Name(OLE_COLOR* v) override { *v = colour; return Record("get_" #Name); }    \
  HRESULT put_##Name(OLE_COLOR v) override { return Record("put_" #Name "(" + std::to_string(v) + ")"); }
#define FAKE_LONG(Name, Type)                                                                 \
  HRESULT get_##Name(Type* v) override { *v = static_cast<Type>(number); return Record("get_" #Name); } \
  HRESULT put_##Name(Type v) override { return Record("put_" #Name "(" + std::to_string(v) + ")"); }
// The number is recorded as received: VARIANT_TRUE gives "(-1)" and a raw 1 gives "(1)".
#define FAKE_BOOL(Name)                                                                      \
  HRESULT get_##Name(VARIANT_BOOL* v) override { *v = flag; return Record("get_" #Name); }   \
  HRESULT put_##Name(VARIANT_BOOL v) override { return Record("put_" #Name "(" + std::to_string(v) + ")"); }
  FAKE_COLOUR(BackColor)
  FAKE_COLOUR(GridColor)
  FAKE_COLOUR(ScaleColor)
  FAKE_COLOUR(TextColor)
  FAKE_COLOUR(LineColorLeft)
  FAKE_COLOUR(LineColorRight)
  FAKE_COLOUR(BorderColor)
  FAKE_LONG(VisType, VisTypeConstants)
  FAKE_BOOL(GridVisible)
  FAKE_BOOL(ScaleXVisible)
  FAKE_BOOL(ScaleYVisible)
  FAKE_LONG(BorderStyle, BorderTypeConstants)
  HRESULT get_ScaleFont(IFontDisp** v) override {
    *v = font;
    // The caller gets a reference of its own and must release it; without a font the answer is
    // null and nothing is counted.
    if (font) font->AddRef();
    return Record("get_ScaleFont");
  }
  HRESULT putref_ScaleFont(IFontDisp* v) override {
    font = v;  // the fake keeps no reference: the test owns the font
    return Record(std::string("putref_ScaleFont(") + (v ? "font" : "null") + ")");
  }
  // Read-only, like ArrayChannels below: there is a getter and no put to record.
  HRESULT get_ArrayFrequency(LONG* v) override { *v = number; return Record("get_ArrayFrequency"); }
  FAKE_LONG(WindowArraySize, LONG)
  FAKE_LONG(GridYMin, LONG)
  FAKE_LONG(GridYMax, LONG)
  HRESULT get_ArrayChannels(ChannelsConstants* v) override {
    *v = static_cast<ChannelsConstants>(number);
    return Record("get_ArrayChannels");
  }
  FAKE_LONG(WindowFFTType, FFTWindowEnum)
#undef FAKE_COLOUR
#undef FAKE_LONG
#undef FAKE_BOOL

 private:
  // Logs the call before answering, also when failWith is a failure, so a test can tell a member
  // that failed from one that was not reached. A getter has already written its value by then.
  HRESULT Record(std::string call) {
    calls.push_back(std::move(call));
    return failWith;
  }
  std::unique_ptr<TypeDispatch> m_dispatch;
};
