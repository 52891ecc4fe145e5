/*
 * Serves a loaded type library to COM callers through ITypeLib and ITypeInfo, answering from
 * tables held in memory. Type objects have no reference count of their own: they pass AddRef and
 * Release to the library, so holding one type keeps the library and its tables alive. Descriptors
 * are handed out as pointers into those tables, which is why Fixup has to run once the tables are
 * filled and before a caller sees them. Lookups by name, member id or GUID are linear scans in
 * table order where the first match wins. References from one type to another go through
 * TypeLib::Resolve, which picks a local type, its other view or an imported type.
 */
#include "platform/automation/TypeLibObjects.h"

#include "platform/automation/TypeLibFormat.h"

namespace ondrel::typelib {

// The first name is counted and the second must be non-null and zero-terminated. Only A to Z are
// folded; other characters must match exactly. Against "Name", "nam" fails at its terminator,
// before anything past it is read, and "names" passes the loop but fails the final test, because
// b[4] is 's'.
bool SameNameIgnoringCase(std::u16string_view a, const OLECHAR* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (!y) return false;
    if (x >= u'A' && x <= u'Z') x = x - u'A' + u'a';
    if (y >= u'A' && y <= u'Z') y = y - u'A' + u'a';
    if (x != y) return false;
  }
  return b[i] == 0;
}

// The member counts stay zero here and are filled in by Fixup. Version and locale are taken from
// the library, since the format stores neither per type. An enumeration's instance size is 4, the
// width of its i32 values; other kinds get the size of a pointer.
void InitAttr(TYPEATTR& a, TYPEKIND kind, const GUID& guid, WORD flags, const TLIBATTR& lib) {
  a = TYPEATTR{};
  a.guid = guid;
  a.lcid = lib.lcid;
  a.memidConstructor = MEMBERID_NIL;
  a.memidDestructor = MEMBERID_NIL;
  a.typekind = kind;
  a.wTypeFlags = flags;
  a.wMajorVerNum = lib.wMajorVerNum;
  a.wMinorVerNum = lib.wMinorVerNum;
  a.cbAlignment = PointerSize;
  a.cbSizeInstance = kind == TKIND_ENUM ? 4 : PointerSize;
  a.tdescAlias.vt = VT_EMPTY;
}

// ---------------------------------------------------------------------------------------------
// TypeInfo

void TypeInfo::Fixup() {
  // The descriptors point into the vectors' own storage. Growing params or vars afterwards may
  // move the elements and leave these pointers dangling, so Fixup must run again after such a
  // change.
  for (auto& f : funcs) {
    f.desc.lprgelemdescParam = f.params.empty() ? nullptr : f.params.data();
    f.desc.cParams = static_cast<SHORT>(f.params.size());
  }
  for (auto& v : vars) v.desc.lpvarValue = &v.value;
  attr.cFuncs = static_cast<WORD>(funcs.size());
  attr.cVars = static_cast<WORD>(vars.size());
  attr.cImplTypes = static_cast<WORD>(impls.size());
}

HRESULT TypeInfo::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
    *ppv = static_cast<ITypeInfo*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Counting on the library means the last Release through a type deletes the library, so a type
// must not be used after its caller's final Release.
ULONG TypeInfo::AddRef() { return m_lib->AddRef(); }
ULONG TypeInfo::Release() { return m_lib->Release(); }

// The caller gets the address of the stored structure, not a copy, so it is valid only while a
// reference to the library is held. GetFuncDesc and GetVarDesc work the same way.
HRESULT TypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (!ppTypeAttr) return E_INVALIDARG;
  *ppTypeAttr = &attr;
  return S_OK;
}

HRESULT TypeInfo::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (!ppFuncDesc) return E_INVALIDARG;
  if (index >= funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppFuncDesc = &funcs[index].desc;
  return S_OK;
}

HRESULT TypeInfo::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (!ppVarDesc) return E_INVALIDARG;
  if (index >= vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppVarDesc = &vars[index].desc;
  return S_OK;
}

// The member's own name comes first, then its parameter names in order. A short array is not an
// error: for a function with two parameters and cMaxNames of 2, the caller gets the function name
// and the first parameter, and a count of 2.
HRESULT TypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (!pcNames || (cMaxNames && !rgBstrNames)) return E_INVALIDARG;
  *pcNames = 0;
  std::vector<const std::u16string*> found;
  if (const FuncModel* f = FindFunc(memid)) {
    found.push_back(&f->name);
    for (const auto& p : f->paramNames) found.push_back(&p);
  } else if (const VarModel* v = FindVar(memid)) {
    found.push_back(&v->name);
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  UINT n = 0;
  for (; n < found.size() && n < cMaxNames; ++n) {
    rgBstrNames[n] = SysAllocStringLen(found[n]->data(), static_cast<UINT>(found[n]->size()));
    // The strings already made are freed and the count is still 0, so the caller has nothing to
    // free after a failure.
    if (!rgBstrNames[n]) {
      while (n) SysFreeString(rgBstrNames[--n]);
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = n;
  return S_OK;
}

HRESULT TypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) {
  if (!pRefType) return E_INVALIDARG;
  // -1 asks a dual interface for its other view.
  if (index == static_cast<UINT>(-1)) {
    // This case has to come before the range check below, which would reject 0xFFFFFFFF as an
    // index.
    if (!hasOtherView) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = defaultViewRef;
    return S_OK;
  }
  if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pRefType = impls[index].href;
  return S_OK;
}

HRESULT TypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags) {
  if (!pImplTypeFlags) return E_INVALIDARG;
  if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pImplTypeFlags = impls[index].flags;
  return S_OK;
}

// The first name selects the member and the rest name its parameters, whose ids are their
// zero-based positions. For Move(x, y) with member id 7, the names "move" and "Y" give 7 and 1.
HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId) return E_INVALIDARG;
  if (cNames == 0) return E_INVALIDARG;
  // Filling the array first means a name that is not found keeps MEMBERID_NIL, even when the call
  // fails.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  if (!rgszNames[0]) return E_INVALIDARG;
  const FuncModel* func = nullptr;
  for (const auto& f : funcs)
    if (SameNameIgnoringCase(f.name, rgszNames[0])) {
      func = &f;
      break;
    }
  if (!func) {
    for (const auto& v : vars)
      if (SameNameIgnoringCase(v.name, rgszNames[0])) {
        pMemId[0] = v.desc.memid;
        // Enumeration members have no parameters, so further names cannot match; the member's own
        // id is still returned alongside the error.
        return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    return DISP_E_UNKNOWNNAME;
  }
  pMemId[0] = func->desc.memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    bool hit = false;
    // A null entry skips the search and counts as unknown.
    for (std::size_t p = 0; p < func->paramNames.size() && rgszNames[i]; ++p)
      if (SameNameIgnoringCase(func->paramNames[p], rgszNames[i])) {
        pMemId[i] = static_cast<MEMBERID>(p);
        hit = true;
        break;
      }
    // The loop goes on after a miss, so the remaining names still get their ids.
    if (!hit) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// MEMBERID_NIL asks about the type itself. A missing doc string is passed on as null, which keeps
// it distinct from one that is present but empty.
HRESULT TypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) {
  const std::u16string* n = nullptr;
  const std::u16string* d = nullptr;
  if (memid == MEMBERID_NIL) {
    n = &name;
    d = hasDoc ? &doc : nullptr;
  } else if (const FuncModel* f = FindFunc(memid)) {
    n = &f->name;
    d = f->hasDoc ? &f->doc : nullptr;
  } else if (const VarModel* v = FindVar(memid)) {
    n = &v->name;
    d = v->hasDoc ? &v->doc : nullptr;
  } else {
    return TYPE_E_ELEMENTNOTFOUND;
  }
  return Document(n, d, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

HRESULT TypeInfo::GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) {
  if (pBstrDllName) *pBstrDllName = nullptr;
  if (pBstrName) *pBstrName = nullptr;
  if (pwOrdinal) *pwOrdinal = 0;
  return TYPE_E_ELEMENTNOTFOUND;  // no module types here
}

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  return m_lib->Resolve(hRefType, ppTInfo);
}

HRESULT TypeInfo::AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) {
  if (ppv) *ppv = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::CreateInstance(IUnknown*, REFIID, void** ppvObj) {
  if (ppvObj) *ppvObj = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeInfo::GetMops(MEMBERID, BSTR* pBstrMops) {
  if (!pBstrMops) return E_INVALIDARG;
  *pBstrMops = nullptr;
  return S_OK;
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (!ppTLib) return E_INVALIDARG;
  *ppTLib = m_lib;
  m_lib->AddRef();
  if (pIndex) *pIndex = m_index;
  return S_OK;
}

// Each output is optional and is cleared before anything can fail. Help context and help file are
// never filled, so they come back as 0 and null.
HRESULT TypeInfo::Document(const std::u16string* n, const std::u16string* d, BSTR* pBstrName, BSTR* pBstrDocString,
                           DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  if (pBstrName) *pBstrName = nullptr;
  if (pBstrDocString) *pBstrDocString = nullptr;
  if (pBstrHelpFile) *pBstrHelpFile = nullptr;
  if (pdwHelpContext) *pdwHelpContext = 0;
  if (pBstrName && n) {
    *pBstrName = SysAllocStringLen(n->data(), static_cast<UINT>(n->size()));
    if (!*pBstrName) return E_OUTOFMEMORY;
  }
  if (pBstrDocString && d) {
    *pBstrDocString = SysAllocStringLen(d->data(), static_cast<UINT>(d->size()));
    if (!*pBstrDocString) {
      // The name is taken back so that a failed call leaves no string for the caller to free.
      if (pBstrName) SysFreeString(*pBstrName), *pBstrName = nullptr;
      return E_OUTOFMEMORY;
    }
  }
  return S_OK;
}

const FuncModel* TypeInfo::FindFunc(MEMBERID memid) const {
  // A property's get comes first in the table, so it names the property.
  for (const auto& f : funcs)
    if (f.desc.memid == memid) return &f;
  return nullptr;
}

const VarModel* TypeInfo::FindVar(MEMBERID memid) const {
  for (const auto& v : vars)
    if (v.desc.memid == memid) return &v;
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// TypeLib

TypeLib::~TypeLib() {
  // Each entry in imports holds one reference, given back here.
  for (ITypeLib* lib : imports) lib->Release();
}

HRESULT TypeLib::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
    *ppv = static_cast<ITypeLib*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG TypeLib::Release() {
  // The new count is kept in a local because m_refs no longer exists after the delete.
  ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

HRESULT TypeLib::GetTypeInfo(UINT index, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (index >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *ppTInfo = types[index].get();
  // This is the returned type's reference, since types share the library's count.
  AddRef();
  return S_OK;
}

HRESULT TypeLib::GetTypeInfoType(UINT index, TYPEKIND* pTKind) {
  if (!pTKind) return E_INVALIDARG;
  if (index >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
  *pTKind = types[index]->attr.typekind;
  return S_OK;
}

HRESULT TypeLib::GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) {
  if (!ppTinfo) return E_INVALIDARG;
  *ppTinfo = nullptr;
  for (auto& t : types) {
    // A type with a null GUID is treated as having none, so a search for GUID_NULL finds nothing
    // rather than the first such type.
    if (!IsEqualGUID(t->attr.guid, GUID_NULL) && IsEqualGUID(t->attr.guid, guid)) {
      *ppTinfo = t.get();
      AddRef();
      return S_OK;
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeLib::GetLibAttr(TLIBATTR** ppTLibAttr) {
  if (!ppTLibAttr) return E_INVALIDARG;
  *ppTLibAttr = &attr;
  return S_OK;
}

HRESULT TypeLib::GetTypeComp(ITypeComp** ppTComp) {
  if (ppTComp) *ppTComp = nullptr;
  return E_NOTIMPL;
}

HRESULT TypeLib::GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                  BSTR* pBstrHelpFile) {
  // Index -1 stands for the library itself.
  if (index == -1)
    return TypeInfo::Document(&name, hasDoc ? &doc : nullptr, pBstrName, pBstrDocString, pdwHelpContext,
                              pBstrHelpFile);
  if (index < 0 || static_cast<std::size_t>(index) >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
  return types[index]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

// Type, function, parameter and variable names all count. Finding none is still S_OK, with FALSE
// in pfName.
HRESULT TypeLib::IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) {
  if (!szNameBuf || !pfName) return E_INVALIDARG;
  *pfName = FALSE;
  for (auto& t : types) {
    bool hit = SameNameIgnoringCase(t->name, szNameBuf);
    for (auto& f : t->funcs) {
      hit = hit || SameNameIgnoringCase(f.name, szNameBuf);
      for (auto& p : f.paramNames) hit = hit || SameNameIgnoringCase(p, szNameBuf);
    }
    for (auto& v : t->vars) hit = hit || SameNameIgnoringCase(v.name, szNameBuf);
    if (hit) {
      *pfName = TRUE;
      return S_OK;
    }
  }
  return S_OK;
}

// On entry pcFound holds the room in both arrays, on return the number of entries filled. A type
// yields at most one entry: its own name wins, with MEMBERID_NIL as the id, then its functions,
// then its variables. Unlike IsName, parameter names are not searched.
HRESULT TypeLib::FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) {
  if (!szNameBuf || !pcFound || (*pcFound && (!ppTInfo || !rgMemId))) return E_INVALIDARG;
  USHORT found = 0;
  for (auto& t : types) {
    // Testing before the search also covers a capacity of 0, where both arrays may be null.
    if (found == *pcFound) break;
    MEMBERID memid = MEMBERID_NIL;
    bool hit = SameNameIgnoringCase(t->name, szNameBuf);
    for (auto& f : t->funcs)
      if (!hit && SameNameIgnoringCase(f.name, szNameBuf)) hit = true, memid = f.desc.memid;
    for (auto& v : t->vars)
      if (!hit && SameNameIgnoringCase(v.name, szNameBuf)) hit = true, memid = v.desc.memid;
    if (hit) {
      ppTInfo[found] = t.get();
      // One reference is taken per entry, so the caller must release each returned type
      // separately.
      AddRef();
      rgMemId[found] = memid;
      ++found;
    }
  }
  *pcFound = found;
  return S_OK;
}

// The output is written only on success; GetRefTypeInfo relies on this by clearing it first. The
// top bit selects the externs table: 0x80000002 means externs[2].
HRESULT TypeLib::Resolve(HREFTYPE href, ITypeInfo** out) {
  if (href & ExternRef) {
    HREFTYPE i = href & ~ExternRef;
    if (i >= externs.size()) return TYPE_E_ELEMENTNOTFOUND;
    *out = externs[i];
    (*out)->AddRef();
    return S_OK;
  }
  HREFTYPE i = href & LocalMask;
  // Stray bits outside the index and the view flag are refused rather than ignored. The index is
  // checked against types only, so interfaceViews must have a slot for each type.
  if ((href & ~(LocalMask | InterfaceViewRef)) || i >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
  TypeInfo* info = (href & InterfaceViewRef) ? interfaceViews[i].get() : types[i].get();
  // An empty slot in interfaceViews means that type has no second view.
  if (!info) return TYPE_E_ELEMENTNOTFOUND;
  *out = info;
  AddRef();
  return S_OK;
}

}  // namespace ondrel::typelib
