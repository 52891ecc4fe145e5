// Dispatch driven by a type description. The table of members is read once from an interface's
// type information; Invoke looks the member up, checks the call against its description, coerces
// the arguments to the declared types and then calls a generated, typed invoker for the member.
// The invoker calls the virtual member directly, so no member-function pointer is ever cast.
#pragma once

#include "platform/automation/TypeInfo.h"

#include <memory>
#include <span>
#include <string>
#include <vector>

// A generated invoker: `args` holds the input arguments in declaration order, each already of the
// declared type (an interface argument as the pointer to exactly that interface, in `byref`); a
// getter stores its value in the matching member of `result`, whose type is already set.
template <class T>
struct DispatchInvoker {
  MEMBERID memid;
  INVOKEKIND invkind;
  HRESULT (*call)(T* object, VARIANTARG* args, VARIANT* result);
};

// What a call needs once it has been checked; filled by TypeDispatch::Prepare.
struct PreparedCall {
  static constexpr UINT MaxArgs = 16;
  PreparedCall() = default;
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;
  ~PreparedCall();

  std::size_t invoker = 0;
  UINT argCount = 0;
  VARIANTARG args[MaxArgs] = {};
  IUnknown* heldInterfaces[MaxArgs] = {};  // references taken while coercing, released afterwards
  VARIANT result = {};
  bool hasResult = false;
};

class TypeDispatch {
 public:
  // Reads the members of `info` (a dual interface in either its dispatch or its interface view, or
  // a dispatch interface) and pairs each with the invoker of the same identifier and kind. Every
  // member needs exactly one invoker and every invoker one member; otherwise E_INVALIDARG.
  static HRESULT Create(ITypeInfo* info, std::span<const MEMBERID> memids, std::span<const INVOKEKIND> kinds,
                        std::unique_ptr<TypeDispatch>* out);
  ~TypeDispatch();

  HRESULT GetTypeInfoCount(UINT* pctinfo) const;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) const;
  // Names are matched without regard to case; further names are the member's parameter names.
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) const;
  // Everything of Invoke up to the call itself.
  HRESULT Prepare(DISPID dispIdMember, REFIID riid, WORD wFlags, const DISPPARAMS* params, PreparedCall* call,
                  UINT* puArgErr) const;
  // Everything after it: a failing member becomes DISP_E_EXCEPTION with its status in the record.
  HRESULT Complete(PreparedCall* call, HRESULT memberResult, VARIANT* pVarResult, EXCEPINFO* pExcepInfo) const;

  struct Param {
    std::u16string name;
    VARTYPE vt;              // the automation type a caller's value is coerced to
    bool colour;             // OLE_COLOR: a signed 32-bit value is taken bit for bit
    IID iid;                 // interface parameters: the interface asked for
    VARTYPE arrayElement;    // safe-array parameters: the element type
  };
  struct Member {
    std::u16string name;
    MEMBERID memid;
    INVOKEKIND invkind;
    std::vector<Param> params;  // inputs only, in declaration order
    VARTYPE resultType;         // VT_EMPTY when the member gives no value
    std::size_t invoker;
  };

 private:
  TypeDispatch() = default;
  const Member* Find(DISPID id, INVOKEKIND kind) const;
  HRESULT Coerce(const Param& param, const VARIANTARG& source, VARIANTARG* dest, IUnknown** held) const;

  ITypeInfo* m_info = nullptr;
  std::vector<Member> m_members;
};

// The typed face of TypeDispatch for objects implementing interface T.
template <class T>
class TypedDispatch {
 public:
  static HRESULT Create(ITypeInfo* info, std::span<const DispatchInvoker<T>> invokers,
                        std::unique_ptr<TypedDispatch>* out) {
    if (!out) return E_POINTER;
    std::vector<MEMBERID> memids;
    std::vector<INVOKEKIND> kinds;
    for (const auto& invoker : invokers) {
      memids.push_back(invoker.memid);
      kinds.push_back(invoker.invkind);
    }
    std::unique_ptr<TypeDispatch> core;
    HRESULT hr = TypeDispatch::Create(info, memids, kinds, &core);
    if (FAILED(hr)) return hr;
    out->reset(new TypedDispatch(std::move(core), invokers));
    return S_OK;
  }

  const TypeDispatch& Table() const { return *m_core; }
  HRESULT GetTypeInfoCount(UINT* pctinfo) const { return m_core->GetTypeInfoCount(pctinfo); }
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) const {
    return m_core->GetTypeInfo(iTInfo, lcid, ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) const {
    return m_core->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
  }
  HRESULT Invoke(T* object, DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) const {
    PreparedCall call;
    HRESULT hr = m_core->Prepare(dispIdMember, riid, wFlags, pDispParams, &call, puArgErr);
    if (FAILED(hr)) return hr;
    hr = m_invokers[call.invoker].call(object, call.args, &call.result);
    return m_core->Complete(&call, hr, pVarResult, pExcepInfo);
  }

 private:
  TypedDispatch(std::unique_ptr<TypeDispatch> core, std::span<const DispatchInvoker<T>> invokers)
      : m_core(std::move(core)), m_invokers(invokers) {}
  std::unique_ptr<TypeDispatch> m_core;
  std::span<const DispatchInvoker<T>> m_invokers;
};
