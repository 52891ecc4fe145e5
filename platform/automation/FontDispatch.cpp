// The font object's dispatch face: its eight properties by name and standard identifier, served
// by the type-driven dispatch from the standard library's description of the font interface.
#include "platform/automation/FontObject.h"
#include "platform/automation/TypeDispatch.h"

namespace {

// Read once; like the standard library it comes from, it lives as long as the process, so that
// font objects used while the process exits still answer.
const TypeDispatch* FontDispatchTable() {
  static const TypeDispatch* table = [] {
    ComPtr<ITypeLib> library;
    ComPtr<ITypeInfo> info;
    std::unique_ptr<TypeDispatch> dispatch;
    if (FAILED(LoadRegTypeLib(LIBID_stdole, 2, 0, 0, library.GetAddressOf())) ||
        FAILED(library->GetTypeInfoOfGuid(IID_IFont, info.GetAddressOf())) ||
        FAILED(TypeDispatch::Create(info.Get(), &dispatch)))
      return static_cast<TypeDispatch*>(nullptr);
    return dispatch.release();
  }();
  return table;
}

}  // namespace

HRESULT StdFont::GetTypeInfoCount(UINT* pctinfo) {
  if (!pctinfo) return E_POINTER;
  // No type description comes with the font object; callers bind by name or identifier.
  *pctinfo = 0;
  return S_OK;
}

HRESULT StdFont::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  return DISP_E_BADINDEX;
}

HRESULT StdFont::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  const TypeDispatch* table = FontDispatchTable();
  if (!table) return E_UNEXPECTED;
  return table->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT StdFont::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  const TypeDispatch* table = FontDispatchTable();
  if (!table) return E_UNEXPECTED;
  return table->Invoke(static_cast<IFont*>(this), dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult,
                       pExcepInfo, puArgErr);
}
