// Dispatch driven by a type description. The table of members is read once from an interface's
// type information; Invoke looks the member up, checks the call against its description, coerces
// the arguments to the declared types and calls the member through the object's virtual table, at
// the offset the description gives, with DispCallFunc.
#pragma once

#include "platform/automation/TypeInfo.h"

#include <memory>
#include <string>
#include <vector>

// The most arguments DispCallFunc passes.
constexpr UINT MaxCallArgs = 32;

// Calls the member at byte offset oVft of the virtual table of pvInstance, passing pvInstance
// and then each *prgpvarg[i] as prgvt[i] says: integers up to 64 bits, booleans, CY, R4, R8 and
// DATE by value, strings and interfaces as their pointers, VT_BYREF and VT_ARRAY values as the
// pointer they hold. A VARIANT, DECIMAL or record by value, more than MaxCallArgs arguments, or
// a return type other than void, HRESULT (given back as VT_ERROR) or a 32-bit integer gives
// E_INVALIDARG without a call. The member's own result lands in pvargResult.
HRESULT DispCallFunc(void* pvInstance, ULONG_PTR oVft, CALLCONV cc, VARTYPE vtReturn, UINT cActuals, VARTYPE* prgvt,
                     VARIANTARG** prgpvarg, VARIANT* pvargResult);

class TypeDispatch {
 public:
  // Reads the members of `info`: a dual interface in either its dispatch or its interface view, or
  // an interface derived from IUnknown. A dispatch interface alone has no virtual table to call,
  // and automation cannot pass every type: either gives E_INVALIDARG.
  static HRESULT Create(ITypeInfo* info, std::unique_ptr<TypeDispatch>* out);
  ~TypeDispatch();
  TypeDispatch(const TypeDispatch&) = delete;
  TypeDispatch& operator=(const TypeDispatch&) = delete;

  HRESULT GetTypeInfoCount(UINT* pctinfo) const;
  // The type information the table was made from.
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) const;
  // Names are matched without regard to case; further names are the member's parameter names.
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) const;
  // instance is the interface the description describes, whose virtual table is called. A put
  // names its one value DISPID_PROPERTYPUT; a failing member becomes DISP_E_EXCEPTION with its
  // status in the exception record.
  HRESULT Invoke(IUnknown* instance, DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                 DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) const;

  struct Param {
    std::u16string name;
    VARTYPE vt;              // the automation type a caller's value is coerced to
    bool colour;             // OLE_COLOR: a signed 32-bit value is taken bit for bit
    bool wideBoolean;        // BOOL: a VARIANT_BOOL to callers, a 32-bit 0 or 1 to the member
    bool byPointer;          // a safe array passed as a pointer to the array's pointer
    IID iid;                 // interface parameters: the interface asked for
    VARTYPE arrayElement;    // safe-array parameters: the element type
  };
  struct Member {
    std::u16string name;
    MEMBERID memid;
    INVOKEKIND invkind;
    std::vector<Param> params;  // inputs only, in declaration order
    Param result;               // vt VT_EMPTY when the member gives no value
    UINT resultPosition;        // the place of the [retval] pointer among the member's arguments
    SHORT vtableOffset;         // of the member's slot, in bytes
  };

 private:
  struct PreparedCall;
  TypeDispatch() = default;
  const Member* Find(DISPID id, INVOKEKIND kind) const;
  HRESULT Coerce(const Param& param, const VARIANTARG& source, VARIANTARG* dest, IUnknown** held) const;
  HRESULT Prepare(DISPID dispIdMember, REFIID riid, WORD wFlags, const DISPPARAMS* params, PreparedCall* call,
                  UINT* puArgErr) const;
  HRESULT Call(IUnknown* instance, PreparedCall* call) const;
  HRESULT Complete(PreparedCall* call, HRESULT memberResult, VARIANT* pVarResult, EXCEPINFO* pExcepInfo) const;

  ITypeInfo* m_info = nullptr;
  std::vector<Member> m_members;
};
