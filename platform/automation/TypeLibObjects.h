// The type library and type information objects: an in-memory model of a library that the
// binary reader and the built-in standard library fill, served through ITypeLib and ITypeInfo.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/TypeInfo.h"

namespace ondrel::typelib {

// Run-time references beyond those a file holds (see the format's href): the interface view of a
// dual interface, and the mask of a local type's index.
constexpr HREFTYPE InterfaceViewRef = 0x40000000u;
constexpr HREFTYPE LocalMask = 0x0000FFFFu;
constexpr WORD PointerSize = sizeof(void*);

class TypeLib;

struct FuncModel {
  FUNCDESC desc{};
  std::vector<ELEMDESC> params;
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
  std::vector<std::u16string> paramNames;
};

struct VarModel {
  VARDESC desc{};
  VARIANT value{};
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
};

struct ImplModel {
  HREFTYPE href;
  INT flags;
};

// Names compare without regard to case, as late-bound callers (script, basic) expect.
bool SameNameIgnoringCase(std::u16string_view a, const OLECHAR* b);

// A type information object lives and dies with its library: its references are the library's.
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

  // Points the descriptions at the model's arrays and sets the counts; called once the model is
  // complete.
  void Fixup();

  // ---- IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // ---- ITypeInfo
  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  HRESULT GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  HRESULT Invoke(void*, MEMBERID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override;
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) override;
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override;
  HRESULT CreateInstance(IUnknown*, REFIID, void** ppvObj) override;
  HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override;
  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  // Descriptions stay valid as long as the type information is referenced.
  void ReleaseTypeAttr(TYPEATTR*) override {}
  void ReleaseFuncDesc(FUNCDESC*) override {}
  void ReleaseVarDesc(VARDESC*) override {}

  // Copies a name and a documentation string (either may be null) out as the callers asked.
  static HRESULT Document(const std::u16string* n, const std::u16string* d, BSTR* pBstrName, BSTR* pBstrDocString,
                          DWORD* pdwHelpContext, BSTR* pBstrHelpFile);

  const FuncModel* FindFunc(MEMBERID memid) const;
  const VarModel* FindVar(MEMBERID memid) const;

 private:
  TypeLib* m_lib;
  UINT m_index;
};

// A library, reference counted; its type information objects share its count.
class TypeLib final : public ITypeLib {
 public:
  TLIBATTR attr{};
  std::u16string name;
  std::u16string doc;
  bool hasDoc = false;
  std::vector<std::unique_ptr<TypeInfo>> types;            // the library's own list
  std::vector<std::unique_ptr<TypeInfo>> interfaceViews;   // per type: the interface view of a dual
  std::vector<ITypeLib*> imports;                          // referenced
  std::vector<ITypeInfo*> externs;                         // each belongs to an imported library

  TypeLib() = default;
  TypeLib(const TypeLib&) = delete;
  TypeLib& operator=(const TypeLib&) = delete;

  // ---- IUnknown
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override;

  // ---- ITypeLib
  UINT GetTypeInfoCount() override { return static_cast<UINT>(types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override;
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override;
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override;
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override;
  HRESULT GetTypeComp(ITypeComp** ppTComp) override;
  HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override;
  HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override;
  HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) override;
  void ReleaseTLibAttr(TLIBATTR*) override {}

  // The type information an href names: a local type, the interface view of a local dual
  // interface, or an extern. A referenced result.
  HRESULT Resolve(HREFTYPE href, ITypeInfo** out);

 private:
  ~TypeLib();
  std::atomic<ULONG> m_refs{1};
};

// A type's attributes before its members are known, versioned and localised as its library.
void InitAttr(TYPEATTR& a, TYPEKIND kind, const GUID& guid, WORD flags, const TLIBATTR& lib);

// The pointer size the library describes.
constexpr SYSKIND HostSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;

// The built-in standard OLE library (stdole2): it lives as long as the process. Not referenced;
// callers AddRef what they hand out.
ITypeLib* StandardTypeLib();

}  // namespace ondrel::typelib
