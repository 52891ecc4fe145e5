// Program identifiers: the names under HKEY_CLASSES_ROOT that stand for class identifiers.
#include <cstring>

#include "platform/Utf.h"
#include "platform/com/Creation.h"
#include "platform/com/GuidText.h"
#include "platform/com/Memory.h"
#include "platform/com/ServerModules.h"
#include "platform/registry/Registry.h"

namespace {

// How many CurVer steps a name may take: a version-independent name points at its current
// version, which has no CurVer of its own; more steps than this can only be a loop.
constexpr int MaxCurVerSteps = 8;

// The class identifier text under HKEY_CLASSES_ROOT\<name>\CLSID, following CurVer first.
HRESULT ResolveName(const std::string& name, int stepsLeft, CLSID* clsid) {
  std::string next;
  LSTATUS status = RegGetValueString(HKEY_CLASSES_ROOT, (name + "\\CurVer").c_str(), "", &next);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_BADKEY) {
    SetCreationError(RegStoreErrorText());
    return REGDB_E_READREGDB;
  }
  // A current version that cannot be resolved (missing, or a loop) leaves the name's own entry.
  if (status == ERROR_SUCCESS && !next.empty() && stepsLeft > 0 && ResolveName(next, stepsLeft - 1, clsid) == S_OK)
    return S_OK;
  std::string text;
  status = RegGetValueString(HKEY_CLASSES_ROOT, (name + "\\CLSID").c_str(), "", &text);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_BADKEY || status == ERROR_INVALID_PARAMETER) {
    SetCreationError("no class is registered under the name " + name);
    return CO_E_CLASSSTRING;
  }
  if (status != ERROR_SUCCESS) {
    SetCreationError(RegStoreErrorText());
    return REGDB_E_READREGDB;
  }
  if (FAILED(GuidFromString(text.c_str(), clsid))) {
    SetCreationError("HKEY_CLASSES_ROOT\\" + name + "\\CLSID holds '" + text + "', not a class identifier");
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

}  // namespace

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  if (!progId || !*progId) return CO_E_CLASSSTRING;
  SetCreationError({});
  const std::string name = Utf16ToUtf8(progId);
  // A name is one key: a path would reach somewhere else in the registry.
  if (name.find('\\') != std::string::npos) {
    SetCreationError("'" + name + "' is not a program identifier");
    return CO_E_CLASSSTRING;
  }
  CLSID found = CLSID_NULL;
  RegistrySnapshot snapshot;  // one look at the store for the whole chain
  HRESULT hr = ResolveName(name, MaxCurVerSteps, &found);
  if (SUCCEEDED(hr)) *clsid = found;
  return hr;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) {
  if (!progId) return E_INVALIDARG;
  *progId = nullptr;
  SetCreationError({});
  std::string name;
  LSTATUS status = RegGetValueString(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(clsid) + "\\ProgID").c_str(), "", &name);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_BADKEY || (status == ERROR_SUCCESS && name.empty())) {
    SetCreationError("class " + GuidToString(clsid) + " has no program identifier");
    return REGDB_E_CLASSNOTREG;
  }
  if (status != ERROR_SUCCESS) {
    SetCreationError(RegStoreErrorText());
    return REGDB_E_READREGDB;
  }
  std::u16string wide = Utf8ToUtf16(name);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  *progId = copy;
  return S_OK;
}
