#include "platform/automation/TypeDispatch.h"

#include "platform/automation/TypeLibObjects.h"
#include "platform/com/ComPtr.h"

using ondrel::typelib::SameNameIgnoringCase;

namespace {

// The most inputs a member may take (its [retval] pointer aside); a call holds them all on the
// stack.
constexpr UINT MaxInputs = 16;

}  // namespace

// What one call holds once it has been checked: the coerced inputs, the references taken while
// coercing them, and the place the member writes its value.
struct TypeDispatch::PreparedCall {
  PreparedCall() = default;
  PreparedCall(const PreparedCall&) = delete;
  PreparedCall& operator=(const PreparedCall&) = delete;
  ~PreparedCall() {
    for (UINT i = 0; i < argCount; ++i) VariantClear(&args[i]);
    for (UINT i = 0; i < argCount; ++i)
      if (heldInterfaces[i]) heldInterfaces[i]->Release();
    VariantClear(&result);
  }

  const Member* member = nullptr;
  UINT argCount = 0;
  VARIANTARG args[MaxInputs] = {};
  IUnknown* heldInterfaces[MaxInputs] = {};
  VARIANT result = {};
};

namespace {

std::u16string TypeName(ITypeInfo* info) {
  BSTR name = nullptr;
  std::u16string result;
  if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr)) && name)
    result.assign(name, SysStringLen(name));
  SysFreeString(name);
  return result;
}

// What a value of the described type travels as.
HRESULT Classify(ITypeInfo* owner, const TYPEDESC& desc, TypeDispatch::Param* out, int depth = 0) {
  if (depth > 8) return E_INVALIDARG;
  switch (desc.vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT: case VT_UINT:
    case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BSTR: case VT_BOOL:
    case VT_ERROR:
      out->vt = desc.vt;
      return S_OK;
    case VT_DISPATCH:
      out->vt = VT_DISPATCH;
      out->iid = IID_IDispatch;
      return S_OK;
    case VT_UNKNOWN:
      out->vt = VT_UNKNOWN;
      out->iid = IID_IUnknown;
      return S_OK;
    case VT_SAFEARRAY: {
      TypeDispatch::Param element{};
      HRESULT hr = Classify(owner, *desc.lptdesc, &element, depth + 1);
      if (FAILED(hr) || element.vt == VT_DISPATCH || element.vt == VT_UNKNOWN || element.vt == VT_EMPTY ||
          element.wideBoolean)
        return E_INVALIDARG;
      out->vt = VT_ARRAY;
      out->arrayElement = element.vt;
      return S_OK;
    }
    case VT_PTR: {
      // Pointers to interfaces and to safe arrays are how those are passed in.
      const TYPEDESC& inner = *desc.lptdesc;
      if (inner.vt == VT_SAFEARRAY) {
        out->byPointer = true;
        return Classify(owner, inner, out, depth + 1);
      }
      if (inner.vt == VT_USERDEFINED) {
        HRESULT hr = Classify(owner, inner, out, depth + 1);
        if (FAILED(hr)) return hr;
        return (out->vt == VT_DISPATCH || out->vt == VT_UNKNOWN) ? S_OK : E_INVALIDARG;
      }
      if (inner.vt == VT_DISPATCH || inner.vt == VT_UNKNOWN) return Classify(owner, inner, out, depth + 1);
      return E_INVALIDARG;
    }
    case VT_USERDEFINED: {
      ITypeInfo* ref = nullptr;
      HRESULT hr = owner->GetRefTypeInfo(desc.hreftype, &ref);
      if (FAILED(hr)) return hr;
      TYPEATTR* attr = nullptr;
      hr = ref->GetTypeAttr(&attr);
      if (SUCCEEDED(hr)) {
        switch (attr->typekind) {
          case TKIND_ENUM:
            out->vt = VT_I4;
            break;
          case TKIND_ALIAS: {
            const std::u16string name = TypeName(ref);
            out->colour = name == u"OLE_COLOR";
            hr = Classify(ref, attr->tdescAlias, out, depth + 1);
            if (SUCCEEDED(hr) && name == u"BOOL") {
              out->wideBoolean = out->vt == VT_I4;
              out->vt = VT_BOOL;
              if (!out->wideBoolean) hr = E_INVALIDARG;
            }
            break;
          }
          case TKIND_DISPATCH:
          case TKIND_INTERFACE:
            out->vt = (attr->typekind == TKIND_DISPATCH || (attr->wTypeFlags & TYPEFLAG_FDISPATCHABLE)) ? VT_DISPATCH
                                                                                                        : VT_UNKNOWN;
            out->iid = attr->guid;
            break;
          default:
            hr = E_INVALIDARG;
        }
        ref->ReleaseTypeAttr(attr);
      }
      ref->Release();
      return hr;
    }
    default:
      return E_INVALIDARG;
  }
}

// The value a VT_BYREF or VT_VARIANT-by-reference argument stands for, without copying.
const VARIANT* Unwrap(const VARIANT& v, VARTYPE* vt) {
  const VARIANT* cur = &v;
  for (int i = 0; i < 3 && cur->vt == (VT_BYREF | VT_VARIANT) && cur->pvarVal; ++i) cur = cur->pvarVal;
  *vt = cur->vt & ~VT_BYREF;
  return cur;
}

// The description whose virtual table the calls go through: the interface view of a dual, or
// the interface itself.
HRESULT CallableView(ITypeInfo* info, ComPtr<ITypeInfo>* view) {
  TYPEATTR* attr = nullptr;
  HRESULT hr = info->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  const TYPEKIND kind = attr->typekind;
  const bool dual = (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0;
  info->ReleaseTypeAttr(attr);
  if (kind == TKIND_INTERFACE) {
    *view = ComPtr<ITypeInfo>(info);
    return S_OK;
  }
  if (kind != TKIND_DISPATCH || !dual) return E_INVALIDARG;
  HREFTYPE ref = 0;
  hr = info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
  if (SUCCEEDED(hr)) hr = info->GetRefTypeInfo(ref, OutPtr(*view));
  if (FAILED(hr)) return E_INVALIDARG;
  return CallableView(view->Get(), view);
}

// The member as its description says: its inputs, the value it gives through its [retval]
// pointer, and its slot. Members that are not virtual, do not answer a status, or take a type
// automation cannot pass are refused.
HRESULT DescribeMember(ITypeInfo* info, const FUNCDESC& desc, TypeDispatch::Member* m) {
  if (desc.funckind != FUNC_PUREVIRTUAL && desc.funckind != FUNC_VIRTUAL) return E_INVALIDARG;
  if (desc.elemdescFunc.tdesc.vt != VT_HRESULT || desc.cParams < 0 || desc.oVft < 0) return E_INVALIDARG;
  if (static_cast<UINT>(desc.cParams) > MaxInputs + 1) return E_INVALIDARG;
  m->memid = desc.memid;
  m->invkind = desc.invkind;
  m->vtableOffset = desc.oVft;
  m->result = TypeDispatch::Param{};
  m->result.vt = VT_EMPTY;
  m->resultPosition = 0;
  std::vector<BSTR> names(1 + desc.cParams, nullptr);
  UINT nameCount = 0;
  info->GetNames(desc.memid, names.data(), static_cast<UINT>(names.size()), &nameCount);
  if (nameCount) m->name.assign(names[0], SysStringLen(names[0]));
  HRESULT hr = S_OK;
  bool hasResult = false;
  for (SHORT p = 0; p < desc.cParams && SUCCEEDED(hr); ++p) {
    const ELEMDESC& e = desc.lprgelemdescParam[p];
    TypeDispatch::Param param{};
    if (e.paramdesc.wParamFlags & PARAMFLAG_FRETVAL) {
      if (hasResult || e.tdesc.vt != VT_PTR) {
        hr = E_INVALIDARG;
        break;
      }
      hr = Classify(info, *e.tdesc.lptdesc, &param);
      // A safe array would have to be handed over whole; nothing here gives one.
      if (param.vt == VT_ARRAY) hr = E_INVALIDARG;
      m->result = param;
      m->resultPosition = static_cast<UINT>(p);
      hasResult = true;
      continue;
    }
    hr = Classify(info, e.tdesc, &param);
    // Parameter names are those of the member GetNames describes, i.e. of methods.
    if (desc.invkind == INVOKE_FUNC && static_cast<UINT>(p + 1) < nameCount)
      param.name.assign(names[p + 1], SysStringLen(names[p + 1]));
    m->params.push_back(std::move(param));
  }
  for (BSTR n : names) SysFreeString(n);
  return FAILED(hr) || m->params.size() > MaxInputs ? E_INVALIDARG : S_OK;
}

}  // namespace

TypeDispatch::~TypeDispatch() {
  if (m_info) m_info->Release();
}

HRESULT TypeDispatch::Create(ITypeInfo* info, std::unique_ptr<TypeDispatch>* out) {
  if (!out) return E_POINTER;
  out->reset();
  if (!info) return E_INVALIDARG;
  ComPtr<ITypeInfo> view;
  HRESULT hr = CallableView(info, &view);
  if (FAILED(hr)) return hr;
  TYPEATTR* attr = nullptr;
  hr = view->GetTypeAttr(&attr);
  if (FAILED(hr)) return hr;
  const WORD funcCount = attr->cFuncs;
  const WORD tableSize = attr->cbSizeVft;
  view->ReleaseTypeAttr(attr);

  std::unique_ptr<TypeDispatch> table(new TypeDispatch);
  for (UINT i = 0; i < funcCount; ++i) {
    FUNCDESC* desc = nullptr;
    hr = view->GetFuncDesc(i, &desc);
    if (FAILED(hr)) return hr;
    Member m{};
    hr = DescribeMember(view.Get(), *desc, &m);
    view->ReleaseFuncDesc(desc);
    if (FAILED(hr)) return hr;
    if (m.vtableOffset >= tableSize || table->Find(m.memid, m.invkind)) return E_INVALIDARG;
    table->m_members.push_back(std::move(m));
  }
  info->AddRef();
  table->m_info = info;
  *out = std::move(table);
  return S_OK;
}

HRESULT TypeDispatch::GetTypeInfoCount(UINT* pctinfo) const {
  if (!pctinfo) return E_POINTER;
  *pctinfo = 1;
  return S_OK;
}

HRESULT TypeDispatch::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) const {
  if (!ppTInfo) return E_POINTER;
  *ppTInfo = nullptr;
  if (iTInfo != 0) return DISP_E_BADINDEX;
  m_info->AddRef();
  *ppTInfo = m_info;
  return S_OK;
}

HRESULT TypeDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) const {
  if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!rgszNames || !rgDispId || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  if (!rgszNames[0]) return E_INVALIDARG;
  const Member* found = nullptr;
  for (const auto& m : m_members)
    if (SameNameIgnoringCase(m.name, rgszNames[0])) {
      found = &m;
      break;
    }
  if (!found) return DISP_E_UNKNOWNNAME;
  rgDispId[0] = found->memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    bool hit = false;
    for (const auto& m : m_members) {
      if (m.memid != found->memid || !rgszNames[i]) continue;
      for (std::size_t p = 0; p < m.params.size() && !hit; ++p)
        if (!m.params[p].name.empty() && SameNameIgnoringCase(m.params[p].name, rgszNames[i])) {
          rgDispId[i] = static_cast<DISPID>(p);
          hit = true;
        }
    }
    if (!hit) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

const TypeDispatch::Member* TypeDispatch::Find(DISPID id, INVOKEKIND kind) const {
  for (const auto& m : m_members)
    if (m.memid == id && m.invkind == kind) return &m;
  return nullptr;
}

HRESULT TypeDispatch::Coerce(const Param& param, const VARIANTARG& source, VARIANTARG* dest, IUnknown** held) const {
  VariantInit(dest);
  VARTYPE vt;
  const VARIANT* value = Unwrap(source, &vt);
  if (param.vt == VT_ARRAY) {
    // Safe arrays are lent to the member as they are, never converted.
    if (vt != (VT_ARRAY | param.arrayElement)) return DISP_E_TYPEMISMATCH;
    dest->parray = (value->vt & VT_BYREF) ? (value->pparray ? *value->pparray : nullptr) : value->parray;
    return S_OK;
  }
  if (param.vt == VT_DISPATCH || param.vt == VT_UNKNOWN) {
    if (vt != VT_DISPATCH && vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    IUnknown* object = (value->vt & VT_BYREF) ? (value->ppunkVal ? *value->ppunkVal : nullptr) : value->punkVal;
    if (!object) return S_OK;  // a null object is a valid argument
    void* face = nullptr;
    if (FAILED(object->QueryInterface(param.iid, &face)) || !face) return DISP_E_TYPEMISMATCH;
    // The reference QueryInterface added is given back through the same object after the call;
    // the variant holds the face without owning it.
    *held = object;
    dest->byref = face;
    return S_OK;
  }
  if (param.colour && (vt == VT_I4 || vt == VT_INT)) {
    // Hosts whose integers are signed 32-bit pass system colours (0x8000000F) as negative
    // numbers; a colour is taken bit for bit rather than refused as an overflow.
    VARIANT asLong;
    VariantInit(&asLong);
    HRESULT hr = VariantChangeType(&asLong, value, 0, VT_I4);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    dest->vt = VT_UI4;
    dest->ulVal = static_cast<ULONG>(asLong.lVal);
    return S_OK;
  }
  HRESULT hr = VariantChangeType(dest, value, 0, param.vt);
  if (hr == DISP_E_OVERFLOW) return hr;
  return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT TypeDispatch::Prepare(DISPID dispIdMember, REFIID riid, WORD wFlags, const DISPPARAMS* params,
                              PreparedCall* call, UINT* puArgErr) const {
  if (!IsEqualIID(riid, GUID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!params || !call) return E_INVALIDARG;
  if ((params->cArgs && !params->rgvarg) || params->cNamedArgs > params->cArgs ||
      (params->cNamedArgs && !params->rgdispidNamedArgs))
    return E_INVALIDARG;

  const Member* m = nullptr;
  if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
    if (wFlags & DISPATCH_PROPERTYPUT) m = Find(dispIdMember, INVOKE_PROPERTYPUT);
    if (!m && (wFlags & DISPATCH_PROPERTYPUTREF)) m = Find(dispIdMember, INVOKE_PROPERTYPUTREF);
  } else {
    if (wFlags & DISPATCH_METHOD) m = Find(dispIdMember, INVOKE_FUNC);
    if (!m && (wFlags & DISPATCH_PROPERTYGET)) m = Find(dispIdMember, INVOKE_PROPERTYGET);
  }
  // Covers unknown identifiers and puts to properties that have only a getter.
  if (!m) return DISP_E_MEMBERNOTFOUND;

  const UINT count = params->cArgs;
  if (count != m->params.size()) return DISP_E_BADPARAMCOUNT;

  // source[p]: index into rgvarg of the argument for parameter p.
  UINT source[MaxInputs];
  const bool isPut = m->invkind == INVOKE_PROPERTYPUT || m->invkind == INVOKE_PROPERTYPUTREF;
  const UINT named = params->cNamedArgs;
  const UINT positional = count - named;
  // A put's value is the one argument named DISPID_PROPERTYPUT, as late-bound hosts pass it.
  if (isPut && named == 0) return DISP_E_PARAMNOTOPTIONAL;
  for (UINT p = 0; p < positional; ++p) source[p] = count - 1 - p;
  for (UINT k = 0; k < named; ++k) {
    DISPID id = params->rgdispidNamedArgs[k];
    // Method arguments may be named by position.
    bool ok = isPut ? (id == DISPID_PROPERTYPUT && named == 1)
                    : (id >= 0 && static_cast<UINT>(id) >= positional && static_cast<UINT>(id) < count);
    for (UINT j = 0; ok && j < k; ++j) ok = params->rgdispidNamedArgs[j] != id;
    if (!ok) {
      if (puArgErr) *puArgErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    source[isPut ? 0 : static_cast<UINT>(id)] = k;
  }

  call->member = m;
  for (UINT p = 0; p < count; ++p) {
    HRESULT hr = Coerce(m->params[p], params->rgvarg[source[p]], &call->args[p], &call->heldInterfaces[p]);
    call->argCount = p + 1;
    if (FAILED(hr)) {
      if (puArgErr) *puArgErr = source[p];
      return hr;
    }
  }
  return S_OK;
}

HRESULT TypeDispatch::Call(IUnknown* instance, PreparedCall* call) const {
  const Member& m = *call->member;
  const UINT inputs = static_cast<UINT>(m.params.size());
  const bool gives = m.result.vt != VT_EMPTY;
  const UINT total = inputs + (gives ? 1 : 0);

  // Each input as the member takes it; the result's place as a pointer into the result variant,
  // cleared first, so that a member writing fewer bytes than the variant holds leaves no junk.
  VARTYPE types[MaxInputs + 1];
  VARIANTARG passed[MaxInputs + 1];
  VARIANTARG* pointers[MaxInputs + 1];
  SAFEARRAY* arrays[MaxInputs];
  VariantInit(&call->result);
  call->result.llVal = 0;
  for (UINT k = 0, p = 0; k < total; ++k) {
    VariantInit(&passed[k]);
    pointers[k] = &passed[k];
    if (gives && k == m.resultPosition) {
      types[k] = VT_BYREF | m.result.vt;
      passed[k].byref = &call->result.llVal;
      continue;
    }
    const Param& param = m.params[p];
    const VARIANTARG& value = call->args[p];
    if (param.vt == VT_ARRAY) {
      // Lent as it is; a member taking a pointer to it gets one to a copy of the array's pointer,
      // so whatever it leaves there is not handed back to the caller.
      arrays[p] = value.parray;
      types[k] = param.byPointer ? VT_BYREF | VT_ARRAY | param.arrayElement : VT_ARRAY | param.arrayElement;
      if (param.byPointer) passed[k].byref = &arrays[p];
      else passed[k].parray = value.parray;
    } else if (param.wideBoolean) {
      types[k] = VT_I4;
      passed[k].lVal = value.boolVal != VARIANT_FALSE ? TRUE : FALSE;
    } else {
      types[k] = param.vt;
      passed[k].llVal = value.llVal;  // the whole value member; DispCallFunc reads what vt says
    }
    ++p;
  }
  VARIANT status;
  HRESULT hr = DispCallFunc(instance, static_cast<ULONG_PTR>(m.vtableOffset), CC_STDCALL, VT_HRESULT, total, types,
                            pointers, &status);
  if (FAILED(hr)) return hr;
  if (m.result.wideBoolean) call->result.boolVal = call->result.lVal != FALSE ? VARIANT_TRUE : VARIANT_FALSE;
  call->result.vt = m.result.vt;
  return status.scode;
}

HRESULT TypeDispatch::Complete(PreparedCall* call, HRESULT memberResult, VARIANT* pVarResult,
                               EXCEPINFO* pExcepInfo) const {
  if (FAILED(memberResult)) {
    // Out-values of a failed call are not the caller's; drop them unreleased, as a failing
    // member must not hand out references.
    VariantInit(&call->result);
    if (pExcepInfo) {
      *pExcepInfo = EXCEPINFO{};
      pExcepInfo->scode = memberResult;
    }
    return DISP_E_EXCEPTION;
  }
  if (call->member->result.vt != VT_EMPTY && pVarResult) {
    *pVarResult = call->result;
    VariantInit(&call->result);
  } else {
    VariantClear(&call->result);
  }
  return memberResult;
}

HRESULT TypeDispatch::Invoke(IUnknown* instance, DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                             UINT* puArgErr) const {
  if (!instance) return E_POINTER;
  PreparedCall call;
  HRESULT hr = Prepare(dispIdMember, riid, wFlags, pDispParams, &call, puArgErr);
  if (FAILED(hr)) return hr;
  hr = Call(instance, &call);
  return Complete(&call, hr, pVarResult, pExcepInfo);
}
