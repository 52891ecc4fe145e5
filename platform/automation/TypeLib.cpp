/*
 * Loads type libraries from a binary form, serves them through ITypeLib and ITypeInfo, and keeps a
 * process-wide table of registered ones. LoadTypeLib reads a file's bytes and passes them to
 * LoadTypeLibFromMemory, where Parse fills a TypeLib with TypeInfo models, checks their
 * references, then lays out virtual tables and splits dual interfaces into two views. Getters
 * return pointers straight into those models, so a model must not change once it is published. A
 * library and its types share one reference count, and a library also holds the libraries it
 * imports. The standard OLE library is built in code instead of being read.
 */
#include "platform/automation/TypeInfo.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The binary format read here is the one scripts/gen/idl.py writes; its comment there describes
// every field. All counts are bounded by the bytes that remain, so hostile input cannot make the
// reader allocate beyond a small multiple of its size, and type descriptions nest at most
// MaxTypeDepth deep.

namespace {

constexpr std::size_t MaxTypeDepth = 8;
// The top bits of a reference say where it leads: 0x80000002 is entry 2 of externs, 0x40000002 is
// the interface view of type 2, and plain 2 is the type listed at index 2. Type counts are read as
// 16 bits, so an index always fits LocalMask.
constexpr HREFTYPE ExternRef = 0x80000000u;
constexpr HREFTYPE InterfaceViewRef = 0x40000000u;  // the interface view of a dual interface
constexpr HREFTYPE LocalMask = 0x0000FFFFu;
constexpr WORD PointerSize = sizeof(void*);

class TypeLib;

// desc's parameter pointer and count mirror params, but are set only by TypeInfo::Fixup and are
// stale until it runs. params and paramNames run in parallel; MakeDispatchView uses one index for
// both.
struct FuncModel {
  FUNCDESC desc{};
  std::vector<ELEMDESC> params;
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
  std::vector<std::u16string> paramNames;
};

// After Fixup, desc.lpvarValue points at the value inside this same object, so copying or moving
// the object later leaves the pointer aimed at the old place.
struct VarModel {
  VARDESC desc{};
  VARIANT value{};
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
};

// href uses the reference encoding above. For an interface, the first entry is its base, whose
// table size decides where its own slots begin.
struct ImplModel {
  HREFTYPE href;
  INT flags;
};

// Owned by its library through a unique_ptr and not counted separately: m_lib is a plain back
// pointer, and references taken here are counted on the library. A dual interface has two of these
// objects with the same index, one for each view.
class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo(TypeLib* lib, UINT index) : m_lib(lib), m_index(index) {}

  // Model, filled by the loader or the built-in library's builder.
  TYPEATTR attr{};
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
  std::vector<FuncModel> funcs;
  std::vector<VarModel> vars;
  std::vector<ImplModel> impls;
  std::deque<TYPEDESC> nested;  // pointees of VT_PTR / VT_SAFEARRAY descriptions; stable addresses
  HREFTYPE defaultViewRef = 0;  // for the two views of a dual interface: the other one
  bool hasOtherView = false;

  // Has to run after the last change to funcs, vars and impls. Growing vars relocates its
  // elements, which would leave lpvarValue pointing at freed storage. The narrowing casts lose
  // nothing for parsed types, because Parse reads these counts as 16 bits and caps parameters at
  // 0x7FFF.
  void Fixup() {
    for (auto& f : funcs) {
      // data() of an empty vector need not be null, so a member without parameters gets an
      // explicit null.
      f.desc.lprgelemdescParam = f.params.empty() ? nullptr : f.params.data();
      f.desc.cParams = static_cast<SHORT>(f.params.size());
    }
    for (auto& v : vars) v.desc.lpvarValue = &v.value;
    attr.cFuncs = static_cast<WORD>(funcs.size());
    attr.cVars = static_cast<WORD>(vars.size());
    attr.cImplTypes = static_cast<WORD>(impls.size());
  }

  // IUnknown: type infos live and die with their library.
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeInfo)) {
      *ppv = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override {
    // Lends the address of the model itself, as GetFuncDesc and GetVarDesc do. A caller that wrote
    // through the pointer would change what other holders of this type see.
    if (!ppTypeAttr) return E_INVALIDARG;
    *ppTypeAttr = &attr;
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override {
    if (!ppFuncDesc) return E_INVALIDARG;
    if (index >= funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ppFuncDesc = &funcs[index].desc;
    return S_OK;
  }
  HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override {
    if (!ppVarDesc) return E_INVALIDARG;
    if (index >= vars.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ppVarDesc = &vars[index].desc;
    return S_OK;
  }
  // Gives the member's name first and then its parameter names in order, cut off at cMaxNames. For
  // a method Move with parameters x and y, room for 2 yields Move and x with a count of 2. A
  // constant yields just its own name. The strings belong to the caller.
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override {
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
      // The count reported to the caller is still 0 here, so strings already made have to be freed
      // now; the caller would not know they exist.
      if (!rgBstrNames[n]) {
        while (n) SysFreeString(rgBstrNames[--n]);
        return E_OUTOFMEMORY;
      }
    }
    *pcNames = n;
    return S_OK;
  }
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override {
    if (!pRefType) return E_INVALIDARG;
    // -1 asks a dual interface for its other view.
    if (index == static_cast<UINT>(-1)) {
      // The result is meant for GetRefTypeInfo. For type 5, the dispatch view answers 0x40000005
      // and the interface view answers 5, so asking twice leads back to the start.
      if (!hasOtherView) return TYPE_E_ELEMENTNOTFOUND;
      *pRefType = defaultViewRef;
      return S_OK;
    }
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = impls[index].href;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override {
    if (!pImplTypeFlags) return E_INVALIDARG;
    if (index >= impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = impls[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override {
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
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) override {
    if (pBstrDllName) *pBstrDllName = nullptr;
    if (pBstrName) *pBstrName = nullptr;
    if (pwOrdinal) *pwOrdinal = 0;
    return TYPE_E_ELEMENTNOTFOUND;  // no module types here
  }
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return E_NOTIMPL;
  }
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppvObj) override {
    if (ppvObj) *ppvObj = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override {
    if (!pBstrMops) return E_INVALIDARG;
    *pBstrMops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  // Descriptions stay valid as long as the type information is referenced.
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

  // Shared by types, members and the library itself. The outputs are cleared first, so a failure
  // never leaves a stray pointer, and each output pointer may be null if the caller does not want
  // that value. A missing doc string is not an error: the BSTR stays null and the result is S_OK.
  static HRESULT Document(const std::u16string* n, const std::u16string* d, BSTR* pBstrName, BSTR* pBstrDocString,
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
        // A failed call must leave the caller nothing to free, so the name allocated above is
        // taken back.
        if (pBstrName) SysFreeString(*pBstrName), *pBstrName = nullptr;
        return E_OUTOFMEMORY;
      }
    }
    return S_OK;
  }

  const FuncModel* FindFunc(MEMBERID memid) const {
    // A property's get comes first in the table, so it names the property.
    for (const auto& f : funcs)
      if (f.desc.memid == memid) return &f;
    return nullptr;
  }
  const VarModel* FindVar(MEMBERID memid) const {
    for (const auto& v : vars)
      if (v.desc.memid == memid) return &v;
    return nullptr;
  }

  TypeLib* m_lib;
  UINT m_index;
};

// Folds only the letters A to Z; other characters must match exactly. The first name carries its
// length, while the second must end in a zero character.
bool SameNameIgnoringCase(std::u16string_view a, const OLECHAR* b) {
  std::size_t i = 0;
  for (; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    // Stops at the terminator of the second name, so a shorter one is never read past its end.
    if (!y) return false;
    if (x >= u'A' && x <= u'Z') x = x - u'A' + u'a';
    if (y >= u'A' && y <= u'Z') y = y - u'A' + u'a';
    if (x != y) return false;
  }
  // Refuses a second name that merely starts with the first: Font against Fonts leaves an s at
  // index 4.
  return b[i] == 0;
}

// One count covers the library and its types, so a client that holds a single TypeInfo keeps the
// whole library, and through it the imported libraries, alive.
class TypeLib final : public ITypeLib {
 public:
  TLIBATTR attr{};
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
  std::vector<std::unique_ptr<TypeInfo>> types;            // the library's own list
  std::vector<std::unique_ptr<TypeInfo>> interfaceViews;   // per type: the interface view of a dual
  std::vector<ITypeLib*> imports;                          // referenced
  struct Extern {
    ITypeInfo* info;  // belongs to an imported library
  };
  std::vector<Extern> externs;

  // externs holds bare pointers into the imported libraries. They become invalid once these
  // references go, which is harmless because nothing reads them during destruction.
  ~TypeLib() {
    for (ITypeLib* lib : imports) lib->Release();
  }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ITypeLib)) {
      *ppv = static_cast<ITypeLib*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    // The new count is kept in a local because the members, m_refs included, are gone after the
    // delete.
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  UINT GetTypeInfoCount() override { return static_cast<UINT>(types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *ppTInfo = types[index].get();
    // This is the caller's reference to the type info, counted on the library; TypeInfo::Release
    // gives it back through m_lib.
    AddRef();
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (!pTKind) return E_INVALIDARG;
    if (index >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = types[index]->attr.typekind;
    return S_OK;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (!ppTinfo) return E_INVALIDARG;
    *ppTinfo = nullptr;
    // Both views of a dual interface carry the same GUID. Searching types alone means the dispatch
    // view is the one found, as with lookup by index.
    for (auto& t : types) {
      if (!IsEqualGUID(t->attr.guid, GUID_NULL) && IsEqualGUID(t->attr.guid, guid)) {
        *ppTinfo = t.get();
        AddRef();
        return S_OK;
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (!ppTLibAttr) return E_INVALIDARG;
    *ppTLibAttr = &attr;
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override {
    // Index -1 stands for the library itself. Other negative values are refused before the cast
    // below would turn them into huge indexes.
    if (index == -1) return TypeInfo::Document(&name, hasDoc ? &doc : nullptr, pBstrName, pBstrDocString,
                                               pdwHelpContext, pBstrHelpFile);
    if (index < 0 || static_cast<std::size_t>(index) >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
    return types[index]->GetDocumentation(MEMBERID_NIL, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
  }
  // Looks through type, member, parameter and constant names. Finding nothing is still S_OK with
  // FALSE; the caller's buffer is only read.
  HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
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
  // On entry pcFound is the room in both arrays, on return the number filled. A type gives at most
  // one hit: its own name wins and is reported as MEMBERID_NIL, then functions, then constants;
  // parameter names are not searched. With room for 2 and matches in three types, the first two
  // are returned. Each entry carries a reference the caller must release.
  HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) override {
    if (!szNameBuf || !pcFound || (*pcFound && (!ppTInfo || !rgMemId))) return E_INVALIDARG;
    USHORT found = 0;
    for (auto& t : types) {
      if (found == *pcFound) break;
      MEMBERID memid = MEMBERID_NIL;
      bool hit = SameNameIgnoringCase(t->name, szNameBuf);
      for (auto& f : t->funcs)
        if (!hit && SameNameIgnoringCase(f.name, szNameBuf)) hit = true, memid = f.desc.memid;
      for (auto& v : t->vars)
        if (!hit && SameNameIgnoringCase(v.name, szNameBuf)) hit = true, memid = v.desc.memid;
      if (hit) {
        ppTInfo[found] = t.get();
        AddRef();
        rgMemId[found] = memid;
        ++found;
      }
    }
    *pcFound = found;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR*) override {}

  // Turns a reference into an object and adds a reference for the caller. For an extern that
  // reference is counted on the imported library, otherwise on this one.
  HRESULT Resolve(HREFTYPE href, ITypeInfo** out) {
    if (href & ExternRef) {
      HREFTYPE i = href & ~ExternRef;
      if (i >= externs.size()) return TYPE_E_ELEMENTNOTFOUND;
      *out = externs[i].info;
      (*out)->AddRef();
      return S_OK;
    }
    HREFTYPE i = href & LocalMask;
    // Bits 16 to 29 have no meaning in a local reference, so one that has them set is refused
    // instead of being masked down to some other type.
    if ((href & ~(LocalMask | InterfaceViewRef)) || i >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
    TypeInfo* info = (href & InterfaceViewRef) ? interfaceViews[i].get() : types[i].get();
    // Only dual interfaces have an entry in interfaceViews; for the rest the slot is null and the
    // view does not exist.
    if (!info) return TYPE_E_ELEMENTNOTFOUND;
    *out = info;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

ULONG TypeInfo::AddRef() { return m_lib->AddRef(); }
ULONG TypeInfo::Release() { return m_lib->Release(); }

HRESULT TypeInfo::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_INVALIDARG;
  *ppTInfo = nullptr;
  return m_lib->Resolve(hRefType, ppTInfo);
}

HRESULT TypeInfo::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (!ppTLib) return E_INVALIDARG;
  *ppTLib = m_lib;
  m_lib->AddRef();
  if (pIndex) *pIndex = m_index;
  return S_OK;
}

HRESULT TypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (!rgszNames || !pMemId) return E_INVALIDARG;
  if (cNames == 0) return E_INVALIDARG;
  // Names that are not found keep this value, so after DISP_E_UNKNOWNNAME the caller can tell
  // which ones failed.
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  if (!rgszNames[0]) return E_INVALIDARG;
  // The first name picks the member, and the names after it are looked up as that member's
  // parameters. Functions are tried before constants.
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
        // A constant has no parameters, so further names cannot match. Its own identifier is still
        // delivered alongside the error.
        return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
      }
    return DISP_E_UNKNOWNNAME;
  }
  pMemId[0] = func->desc.memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    bool hit = false;
    for (std::size_t p = 0; p < func->paramNames.size() && rgszNames[i]; ++p)
      if (SameNameIgnoringCase(func->paramNames[p], rgszNames[i])) {
        // A parameter's identifier is its zero-based position, so the second parameter of a method
        // gets 1.
        pMemId[i] = static_cast<MEMBERID>(p);
        hit = true;
        break;
      }
    if (!hit) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// ---------------------------------------------------------------------------------------------
// Reading the binary form.

class Reader {
 public:
  // Borrows the bytes, which must outlive the reader. Once a read fails, m_ok stays false, later
  // reads fail too and numbers come back as 0, so callers may read several fields and check ok()
  // afterwards.
  Reader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}
  bool ok() const { return m_ok; }
  std::size_t remaining() const { return m_size - m_pos; }
  bool Bytes(void* out, std::size_t n) {
    // Comparing with what remains, instead of adding n to the position, cannot overflow. It also
    // keeps m_pos from passing m_size, which remaining() relies on.
    if (!m_ok || n > remaining()) return m_ok = false;
    std::memcpy(out, m_data + m_pos, n);
    m_pos += n;
    return true;
  }
  std::uint8_t U8() {
    std::uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  std::uint16_t U16() {
    unsigned char b[2] = {};
    Bytes(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32() {
    unsigned char b[4] = {};
    Bytes(b, 4);
    // Numbers are stored lowest byte first: 01 02 00 00 reads as 513. Widening before the shift
    // keeps a high top byte from overflowing a signed int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  GUID Guid() {
    GUID g{};
    g.Data1 = U32();
    g.Data2 = U16();
    g.Data3 = U16();
    Bytes(g.Data4, 8);
    return g;
  }
  // Returns false for the "no string" marker.
  bool Str(std::u16string* out) {
    std::uint16_t n = U16();
    out->clear();
    // False means either the marker or a failed read, and ok() tells them apart. A length of 0 is
    // a real, empty string and returns true.
    if (n == 0xFFFF || !m_ok) return false;
    // The length counts UTF-8 bytes, not characters, so it can be checked against the remaining
    // input before anything is converted.
    if (n > remaining()) {
      m_ok = false;
      return false;
    }
    *out = Utf8ToUtf16({reinterpret_cast<const char*>(m_data + m_pos), n});
    m_pos += n;
    return true;
  }
  // A count of records that each take at least `minBytes`; more than the rest of the input holds
  // is malformed.
  std::uint16_t Count(std::size_t minBytes) {
    std::uint16_t n = U16();
    // With 10 bytes left and records of at least 6, a count of 2 is refused because it needs 12.
    // Returning 0 afterwards means the caller's loop does not start.
    if (static_cast<std::size_t>(n) * minBytes > remaining()) m_ok = false;
    return m_ok ? n : 0;
  }
  void Fail() { m_ok = false; }

 private:
  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// Reads one description and, for pointers and safe arrays, the description it refers to. The
// outermost is depth 0, so eight levels of pointee are accepted and a ninth fails. References are
// stored unchecked here, since they may name types not read yet; CheckRefs validates them later.
bool ReadTypeDesc(Reader& r, TypeInfo& owner, TYPEDESC* out, std::size_t depth) {
  if (depth > MaxTypeDepth) return false;
  out->vt = r.U16();
  out->lptdesc = nullptr;
  if (out->vt == VT_PTR || out->vt == VT_SAFEARRAY) {
    // The node is added before the recursion, which may add more. Appending to a deque leaves
    // existing elements in place, so inner remains valid.
    owner.nested.emplace_back();
    TYPEDESC* inner = &owner.nested.back();
    if (!ReadTypeDesc(r, owner, inner, depth + 1)) return false;
    out->lptdesc = inner;
  } else if (out->vt == VT_USERDEFINED) {
    out->hreftype = r.U32();
  } else if (out->vt > VT_LPWSTR || (out->vt > VT_DECIMAL && out->vt < VT_I1) || out->vt == VT_NULL) {
    return false;
  }
  return r.ok();
}

bool CheckRefs(const TYPEDESC& d, const TypeLib& lib) {
  // Follows pointees down to the leaf. lptdesc is non-null here because ReadTypeDesc fails unless
  // it has read the inner description.
  if (d.vt == VT_PTR || d.vt == VT_SAFEARRAY) return CheckRefs(*d.lptdesc, lib);
  if (d.vt != VT_USERDEFINED) return true;
  if (d.hreftype & ExternRef) return (d.hreftype & ~ExternRef) < lib.externs.size();
  // A reference with InterfaceViewRef set is far above the possible type count and fails here, so
  // input can name only listed types. The view bit is added by Parse itself.
  return d.hreftype < lib.types.size();
}

// The slot count of the virtual table an interface inherits.
WORD BaseVtableSize(TypeLib& lib, HREFTYPE base) {
  // The result is in bytes, as cbSizeVft holds it, and is 0 if the reference cannot be resolved.
  ITypeInfo* info = nullptr;
  if (FAILED(lib.Resolve(base, &info))) return 0;
  TYPEATTR* attr = nullptr;
  WORD size = 0;
  if (SUCCEEDED(info->GetTypeAttr(&attr))) {
    size = attr->cbSizeVft;
    info->ReleaseTypeAttr(attr);
  }
  info->Release();
  return size;
}

// Overwrites the whole structure, so fields such as cbSizeVft or an alias's target must be set
// after this call. The library's locale and version are copied, so they must be known beforehand.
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

// The comparison is exact, including case, unlike the lookups made for clients. On success the
// caller owns the reference returned through out.
HRESULT FindImportedType(ITypeLib* lib, const std::u16string& name, ITypeInfo** out) {
  UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    BSTR typeName = nullptr;
    if (FAILED(lib->GetDocumentation(static_cast<INT>(i), &typeName, nullptr, nullptr, nullptr))) continue;
    bool match = std::u16string_view(typeName ? typeName : u"", SysStringLen(typeName)) == name;
    SysFreeString(typeName);
    if (match) return lib->GetTypeInfo(i, out);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

// A registered library with the same major and a sufficient minor version wins over the file named
// by the importer, so importers can share one instance.
HRESULT LoadImport(const GUID& guid, WORD major, WORD minor, const std::u16string& file, ITypeLib** out) {
  HRESULT hr = LoadRegTypeLib(guid, major, minor, 0, out);
  if (SUCCEEDED(hr)) return hr;
  return LoadTypeLib(file.c_str(), out);
}

// Builds the dispatch view of a dual interface from its interface view: the same members, each
// returning its [retval] value instead of a status, without the [retval] parameter.
void MakeDispatchView(const TypeInfo& iface, TypeInfo& view) {
  // The interface view must already have its table offsets, because the functions are copied with
  // them. Pointees stay in that view's nested list, so the two views have to live equally long.
  view.attr = iface.attr;
  view.attr.typekind = TKIND_DISPATCH;
  view.attr.cbSizeVft = 7 * PointerSize;  // a dispatch interface's table is IDispatch's
  view.name = iface.name;
  view.doc = iface.doc;
  view.hasDoc = iface.hasDoc;
  view.impls = iface.impls;
  for (const auto& f : iface.funcs) {
    // The copied parameter pointer still refers to the interface view's list until Fixup below
    // redirects it.
    FuncModel d = f;
    d.desc.funckind = FUNC_DISPATCH;
    d.desc.elemdescFunc = ELEMDESC{};
    d.desc.elemdescFunc.tdesc.vt = VT_VOID;
    d.params.clear();
    d.paramNames.clear();
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      if (f.params[i].paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
        // The pointee of the retval pointer; the description node is owned by the interface view,
        // which lives as long as this one.
        const TYPEDESC& t = f.params[i].tdesc;
        // A method with two inputs and a retval pointer to VT_I4 goes from three parameters and a
        // status to two parameters returning VT_I4. Without a retval the return type stays
        // VT_VOID.
        d.desc.elemdescFunc.tdesc = t.vt == VT_PTR ? *t.lptdesc : t;
      } else {
        d.params.push_back(f.params[i]);
        d.paramNames.push_back(f.paramNames[i]);
      }
    }
    view.funcs.push_back(std::move(d));
  }
  view.Fixup();
}

// Fills an empty library in file order: header, imports, externs, types. References are checked
// only after the last type is read, which lets a type refer to a later one. On failure the library
// is left partly filled and the caller must release it.
HRESULT Parse(const unsigned char* data, std::size_t size, TypeLib* lib) {
  Reader r(data, size);
  char magic[4] = {};
  r.Bytes(magic, 4);
  if (!r.ok() || std::memcmp(magic, "OTLB", 4) != 0 || r.U16() != 1) return TYPE_E_CANTLOADLIBRARY;
  lib->attr.guid = r.Guid();
  lib->attr.wMajorVerNum = r.U16();
  lib->attr.wMinorVerNum = r.U16();
  lib->attr.lcid = r.U32();
  lib->attr.wLibFlags = r.U16();
  lib->attr.syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  if (!r.Str(&lib->name)) return TYPE_E_CANTLOADLIBRARY;
  // Documentation may be absent, so false is accepted here, whereas a missing name refuses the
  // library. The ok() check that follows catches a false caused by running out of input.
  lib->hasDoc = r.Str(&lib->doc);
  if (!r.ok()) return TYPE_E_CANTLOADLIBRARY;

  // The smallest import takes 22 bytes: a 16-byte GUID, two 2-byte version numbers and a 2-byte
  // string length. The other minimum sizes passed to Count are lower bounds of the same kind.
  std::uint16_t importCount = r.Count(22);
  for (std::uint16_t i = 0; i < importCount && r.ok(); ++i) {
    GUID guid = r.Guid();
    WORD major = r.U16();
    WORD minor = r.U16();
    std::u16string file;
    r.Str(&file);
    if (!r.ok()) break;
    ITypeLib* imported = nullptr;
    HRESULT hr = LoadImport(guid, major, minor, file, &imported);
    if (FAILED(hr)) return TYPE_E_CANTLOADLIBRARY;
    // Stored at once, so that if a later step fails, the library's destructor releases this
    // reference.
    lib->imports.push_back(imported);
  }
  std::uint16_t externCount = r.Count(4);
  for (std::uint16_t i = 0; i < externCount && r.ok(); ++i) {
    std::uint16_t importIndex = r.U16();
    std::u16string typeName;
    if (!r.Str(&typeName) || importIndex >= lib->imports.size()) return TYPE_E_CANTLOADLIBRARY;
    ITypeInfo* info = nullptr;
    if (FAILED(FindImportedType(lib->imports[importIndex], typeName, &info))) return TYPE_E_CANTLOADLIBRARY;
    // The imported library is held by this one; its type infos need no reference of their own.
    info->Release();
    lib->externs.push_back({info});
  }

  std::uint16_t typeCount = r.Count(27);
  for (std::uint16_t index = 0; index < typeCount && r.ok(); ++index) {
    // The index is the position the type will take in types, and is also the number that local
    // references use.
    auto t = std::make_unique<TypeInfo>(lib, index);
    std::uint8_t kind = r.U8();
    WORD flags = r.U16();
    GUID guid = r.Guid();
    if (kind != TKIND_ENUM && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS &&
        kind != TKIND_ALIAS)
      return TYPE_E_CANTLOADLIBRARY;
    // Has to come before the alias target is read below, because it resets that field.
    InitAttr(t->attr, static_cast<TYPEKIND>(kind), guid, flags, lib->attr);
    if (!r.Str(&t->name)) return TYPE_E_CANTLOADLIBRARY;
    t->hasDoc = r.Str(&t->doc);
    if (kind == TKIND_ALIAS && !ReadTypeDesc(r, *t, &t->attr.tdescAlias, 0)) return TYPE_E_CANTLOADLIBRARY;

    std::uint16_t implCount = r.Count(6);
    if (implCount && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH && kind != TKIND_COCLASS)
      return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < implCount && r.ok(); ++i) {
      HREFTYPE href = r.U32();
      INT implFlags = r.U16();
      t->impls.push_back({href, implFlags});
    }

    std::uint16_t funcCount = r.Count(14);
    if (funcCount && kind != TKIND_INTERFACE && kind != TKIND_DISPATCH) return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < funcCount && r.ok(); ++i) {
      FuncModel f;
      f.desc.memid = r.I32();
      std::uint8_t invkind = r.U8();
      std::uint8_t funckind = r.U8();
      if (invkind != INVOKE_FUNC && invkind != INVOKE_PROPERTYGET && invkind != INVOKE_PROPERTYPUT &&
          invkind != INVOKE_PROPERTYPUTREF)
        return TYPE_E_CANTLOADLIBRARY;
      if (funckind > FUNC_DISPATCH) return TYPE_E_CANTLOADLIBRARY;
      f.desc.invkind = static_cast<INVOKEKIND>(invkind);
      f.desc.funckind = static_cast<FUNCKIND>(funckind);
      f.desc.callconv = CC_STDCALL;
      if (!r.Str(&f.name)) return TYPE_E_CANTLOADLIBRARY;
      f.hasDoc = r.Str(&f.doc);
      if (!ReadTypeDesc(r, *t, &f.desc.elemdescFunc.tdesc, 0)) return TYPE_E_CANTLOADLIBRARY;
      std::uint16_t paramCount = r.Count(6);
      // The description holds its parameter count in a signed 16-bit field, so larger counts could
      // not be represented.
      if (paramCount > 0x7FFF) return TYPE_E_CANTLOADLIBRARY;
      for (std::uint16_t p = 0; p < paramCount && r.ok(); ++p) {
        std::u16string paramName;
        if (!r.Str(&paramName)) return TYPE_E_CANTLOADLIBRARY;
        ELEMDESC e{};
        e.paramdesc.wParamFlags = r.U16();
        if (!ReadTypeDesc(r, *t, &e.tdesc, 0)) return TYPE_E_CANTLOADLIBRARY;
        f.params.push_back(e);
        f.paramNames.push_back(std::move(paramName));
      }
      t->funcs.push_back(std::move(f));
    }

    std::uint16_t varCount = r.Count(12);
    if (varCount && kind != TKIND_ENUM) return TYPE_E_CANTLOADLIBRARY;
    for (std::uint16_t i = 0; i < varCount && r.ok(); ++i) {
      VarModel v;
      v.desc.memid = r.I32();
      if (!r.Str(&v.name)) return TYPE_E_CANTLOADLIBRARY;
      v.hasDoc = r.Str(&v.doc);
      VariantInit(&v.value);
      // Constants are 32-bit integers here, so the variant owns no memory and needs no clearing.
      v.value.vt = VT_I4;
      v.value.lVal = r.I32();
      v.desc.varkind = VAR_CONST;
      v.desc.elemdescVar.tdesc.vt = VT_I4;
      t->vars.push_back(std::move(v));
    }
    lib->types.push_back(std::move(t));
  }
  // The loops above merely stop when the reader fails; this check turns that into an error. Bytes
  // left after the last type are refused as well.
  if (!r.ok() || r.remaining() != 0 || lib->types.size() != typeCount) return TYPE_E_CANTLOADLIBRARY;

  // References must land inside the library or its externs.
  for (auto& t : lib->types) {
    for (auto& impl : t->impls)
      if ((impl.href & ExternRef) ? (impl.href & ~ExternRef) >= lib->externs.size() : impl.href >= lib->types.size())
        return TYPE_E_CANTLOADLIBRARY;
    if (t->attr.typekind == TKIND_ALIAS && !CheckRefs(t->attr.tdescAlias, *lib)) return TYPE_E_CANTLOADLIBRARY;
    for (auto& f : t->funcs) {
      if (!CheckRefs(f.desc.elemdescFunc.tdesc, *lib)) return TYPE_E_CANTLOADLIBRARY;
      for (auto& p : f.params)
        if (!CheckRefs(p.tdesc, *lib)) return TYPE_E_CANTLOADLIBRARY;
    }
  }

  // Virtual-table offsets follow the inherited table. A dual interface is listed in its dispatch
  // view, as containers expect; its interface view is reached through impl type -1.
  lib->interfaceViews.resize(lib->types.size());
  for (std::size_t i = 0; i < lib->types.size(); ++i) {
    TypeInfo& t = *lib->types[i];
    if (t.attr.typekind == TKIND_INTERFACE) {
      // With 8-byte pointers, an interface derived from IUnknown starts at offset 24; two methods
      // of its own get 24 and 32, and the table size becomes 40.
      WORD base = t.impls.empty() ? 0 : BaseVtableSize(*lib, t.impls[0].href);
      for (std::size_t k = 0; k < t.funcs.size(); ++k)
        t.funcs[k].desc.oVft = static_cast<SHORT>(base + k * PointerSize);
      t.attr.cbSizeVft = static_cast<WORD>(base + t.funcs.size() * PointerSize);
    } else if (t.attr.typekind == TKIND_DISPATCH) {
      t.attr.cbSizeVft = 7 * PointerSize;
    }
    t.Fixup();
    if (t.attr.typekind == TKIND_INTERFACE && (t.attr.wTypeFlags & TYPEFLAG_FDUAL)) {
      auto view = std::make_unique<TypeInfo>(lib, static_cast<UINT>(i));
      MakeDispatchView(t, *view);
      view->hasOtherView = true;
      view->defaultViewRef = InterfaceViewRef | static_cast<HREFTYPE>(i);
      t.hasOtherView = true;
      t.defaultViewRef = static_cast<HREFTYPE>(i);
      // Moving a unique_ptr changes the owner but not the object's address, so the pointers
      // between descriptions survive the swap. The interface view has to leave the list first, or
      // assigning the dispatch view would destroy it.
      lib->interfaceViews[i] = std::move(lib->types[i]);
      lib->types[i] = std::move(view);
    }
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The standard OLE library, built in: the few types other libraries import from it.

TypeLib* BuildStdole() {
  auto* lib = new TypeLib;
  lib->attr.guid = LIBID_stdole;
  lib->attr.wMajorVerNum = 2;
  lib->attr.wMinorVerNum = 0;
  lib->attr.lcid = 0;
  lib->attr.syskind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  lib->name = u"stdole";
  lib->doc = u"OLE Automation";
  lib->hasDoc = true;
  // Appends a type and returns a reference to it. The TypeInfo is allocated separately, so that
  // reference holds while later additions grow the list. The table size is given in slots and
  // stored in bytes.
  auto add = [&](TYPEKIND kind, std::u16string name, const GUID& guid, WORD flags, WORD slots) -> TypeInfo& {
    auto t = std::make_unique<TypeInfo>(lib, static_cast<UINT>(lib->types.size()));
    InitAttr(t->attr, kind, guid, flags, lib->attr);
    t->name = std::move(name);
    t->attr.cbSizeVft = static_cast<WORD>(slots * PointerSize);
    lib->types.push_back(std::move(t));
    return *lib->types.back();
  };
  // IUnknown's and IDispatch's own members are not described; only their table sizes matter to
  // the interfaces that derive from them.
  add(TKIND_INTERFACE, u"IUnknown", IID_IUnknown, TYPEFLAG_FHIDDEN, 3);
  TypeInfo& dispatch = add(TKIND_INTERFACE, u"IDispatch", IID_IDispatch, TYPEFLAG_FHIDDEN, 7);
  // Local reference 0 is IUnknown, the first type added. The font type's reference 1 below is
  // IDispatch in the same way, so the order of these calls matters.
  dispatch.impls.push_back({0, 0});
  TypeInfo& font = add(TKIND_DISPATCH, u"IFontDisp", {0xBEF6E003, 0xA874, 0x101A, {0x8B, 0xBA, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}},
                       TYPEFLAG_FDISPATCHABLE, 7);
  font.impls.push_back({1, 0});
  TypeInfo& colour = add(TKIND_ALIAS, u"OLE_COLOR", GUID{0x66504301, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}}, 0, 0);
  colour.attr.tdescAlias.vt = VT_UI4;
  colour.attr.cbSizeInstance = 4;
  for (auto& t : lib->types) {
    t->hasDoc = false;
    t->Fixup();
  }
  lib->interfaceViews.resize(lib->types.size());
  return lib;
}

// Libraries registered in this process, by GUID and version.
struct Registration {
  // The first four fields identify an entry, and RegisterTypeLib keeps them unique. lib holds one
  // reference, released on replacement or removal.
  GUID guid;
  WORD major;
  WORD minor;
  LCID lcid;
  ITypeLib* lib;
};

// Never destroyed: a module may revoke its registration while the process exits.
std::mutex& RegistryMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<Registration>& Registry() {
  static std::vector<Registration>* r = new std::vector<Registration>;
  return *r;
}
ITypeLib* Stdole() {
  // Lives as long as the process.
  static TypeLib* lib = BuildStdole();
  return lib;
}

bool EndsWithIgnoringCase(std::u16string_view text, std::u16string_view suffix) {
  // Without this check the subtraction below would wrap round. The copies supply the terminating
  // zero that SameNameIgnoringCase needs.
  if (text.size() < suffix.size()) return false;
  std::u16string tail(text.substr(text.size() - suffix.size()));
  std::u16string want(suffix);
  return SameNameIgnoringCase(want, tail.c_str());
}

}  // namespace

HRESULT LoadTypeLibFromMemory(const void* data, SIZE_T size, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  if (!data) return E_INVALIDARG;
  auto* lib = new TypeLib;
  HRESULT hr = Parse(static_cast<const unsigned char*>(data), size, lib);
  if (FAILED(hr)) {
    // Drops the construction reference, which destroys the partial library and releases the
    // imports it had already loaded. On success that same reference passes to the caller.
    lib->Release();
    return hr;
  }
  *ppTLib = lib;
  return S_OK;
}

HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  if (!file) return E_INVALIDARG;
  std::u16string_view path(file);
  // Compares only the end of the path, ignoring case, so the built-in library is returned whatever
  // the directory and no file is opened.
  if (EndsWithIgnoringCase(path, u"stdole2.tlb")) {
    *ppTLib = Stdole();
    (*ppTLib)->AddRef();
    return S_OK;
  }
  std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
  if (!in) return TYPE_E_CANTLOADLIBRARY;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Parse copies out what it keeps, so the buffer may go when this function returns.
  return LoadTypeLibFromMemory(bytes.data(), bytes.size(), ppTLib);
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR, LPCOLESTR) {
  if (!ptlib) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  Registration entry{attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, ptlib};
  ptlib->ReleaseTLibAttr(attr);
  std::lock_guard lock(RegistryMutex());
  for (auto& r : Registry()) {
    if (IsEqualGUID(r.guid, entry.guid) && r.major == entry.major && r.minor == entry.minor && r.lcid == entry.lcid) {
      // The new reference is taken before the old one is dropped. Registering the same library
      // again could otherwise destroy it in between.
      ptlib->AddRef();
      r.lib->Release();
      r.lib = ptlib;
      return S_OK;
    }
  }
  ptlib->AddRef();
  Registry().push_back(entry);
  return S_OK;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND) {
  std::lock_guard lock(RegistryMutex());
  auto& regs = Registry();
  for (auto it = regs.begin(); it != regs.end(); ++it) {
    // Version and locale must match exactly, unlike in LoadRegTypeLib. Clients that already loaded
    // the library keep it through their own references.
    if (IsEqualGUID(it->guid, libID) && it->major == wVerMajor && it->minor == wVerMinor && it->lcid == lcid) {
      it->lib->Release();
      regs.erase(it);
      return S_OK;
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID, ITypeLib** ppTLib) {
  if (!ppTLib) return E_POINTER;
  *ppTLib = nullptr;
  // Answered before the table is searched. Any minor version is accepted, even one above the
  // built-in library's 0.
  if (IsEqualGUID(rguid, LIBID_stdole) && wVerMajor == 2) {
    *ppTLib = Stdole();
    (*ppTLib)->AddRef();
    return S_OK;
  }
  // The same major version with the highest minor version at least the one asked for.
  std::lock_guard lock(RegistryMutex());
  const Registration* best = nullptr;
  // With 1.2 and 1.5 registered, asking for 1.3 gives 1.5 and asking for 1.6 finds nothing. The
  // locale is not compared; of entries with equal versions, the one registered first is kept.
  for (const auto& r : Registry())
    if (IsEqualGUID(r.guid, rguid) && r.major == wVerMajor && r.minor >= wVerMinor && (!best || r.minor > best->minor))
      best = &r;
  if (!best) return TYPE_E_LIBNOTREGISTERED;
  // Taken while the lock is held, so a concurrent UnRegisterTypeLib cannot release the last
  // reference first. best points into the vector and is valid only under that lock too.
  best->lib->AddRef();
  *ppTLib = best->lib;
  return S_OK;
}
