// The type library reader on any bytes, and everything a library it takes describes read back
// as a scripting host reads it.
#include <cstddef>
#include <cstdint>

#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/com/ComPtr.h"

namespace {

// Loads the input as a type library and walks each type info it yields: functions, parameter
// types, variables and implemented interfaces. Names and documentation are fetched only to
// exercise the reader, then freed. ReadType recurses through references to other types, carrying a
// depth that bounds the walk. Descriptors go back to the type info that issued them, while ComPtr
// releases the interfaces.
void ReadNames(ITypeInfo* info, MEMBERID memid) {
  BSTR names[8] = {};
  UINT count = 0;
  if (SUCCEEDED(info->GetNames(memid, names, 8, &count))) {
    for (UINT i = 0; i < count && i < 8; ++i) SysFreeString(names[i]);
  }
  BSTR name = nullptr, doc = nullptr;
  if (SUCCEEDED(info->GetDocumentation(memid, &name, &doc, nullptr, nullptr))) {
    SysFreeString(name);
    SysFreeString(doc);
  }
}

void ReadType(ITypeInfo* info, int depth) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return;
  // The counts are copied out because attr may not be read after ReleaseTypeAttr.
  const WORD funcs = attr->cFuncs, vars = attr->cVars, impls = attr->cImplTypes;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < funcs; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    ReadNames(info, func->memid);
    for (SHORT p = 0; p < func->cParams; ++p) {
      const TYPEDESC& type = func->lprgelemdescParam[p].tdesc;
      ComPtr<ITypeInfo> ref;
      // Types can refer to themselves or to each other, so depth stops endless recursion: starting
      // at 0, references are followed from depths 0, 1 and 2, and a type at depth 3 is read
      // without going further.
      if (type.vt == VT_USERDEFINED && depth < 3 && SUCCEEDED(info->GetRefTypeInfo(type.hreftype, OutPtr(ref))))
        ReadType(ref.Get(), depth + 1);
    }
    // Released only after the parameter loop, since type refers into func's own parameter array.
    info->ReleaseFuncDesc(func);
  }
  for (UINT i = 0; i < vars; ++i) {
    VARDESC* var = nullptr;
    if (FAILED(info->GetVarDesc(i, &var))) continue;
    ReadNames(info, var->memid);
    info->ReleaseVarDesc(var);
  }
  for (UINT i = 0; i < impls; ++i) {
    HREFTYPE ref = 0;
    INT flags = 0;
    ComPtr<ITypeInfo> implemented;
    info->GetImplTypeFlags(i, &flags);
    if (depth < 3 && SUCCEEDED(info->GetRefTypeOfImplType(i, &ref)) &&
        SUCCEEDED(info->GetRefTypeInfo(ref, OutPtr(implemented))))
      ReadType(implemented.Get(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ComPtr<ITypeLib> lib;
  if (FAILED(LoadTypeLibFromMemory(data, size, OutPtr(lib)))) return 0;
  TLIBATTR* attr = nullptr;
  if (SUCCEEDED(lib->GetLibAttr(&attr))) lib->ReleaseTLibAttr(attr);
  const UINT count = lib->GetTypeInfoCount();
  for (UINT i = 0; i < count; ++i) {
    ComPtr<ITypeInfo> info;
    if (SUCCEEDED(lib->GetTypeInfo(i, OutPtr(info)))) ReadType(info.Get(), 0);
  }
  return 0;
}
