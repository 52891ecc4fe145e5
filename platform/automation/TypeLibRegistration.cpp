// Type library registration: a registered library is found again by its GUID and version.
// Registration keeps the library in this process's table.
#include "platform/automation/TypeLibObjects.h"

#include <mutex>
#include <vector>

namespace {

// Libraries registered in this process, by GUID and version.
struct Registration {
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

}  // namespace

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
  if (IsEqualGUID(rguid, LIBID_stdole) && wVerMajor == 2) {
    *ppTLib = ondrel::typelib::StandardTypeLib();
    (*ppTLib)->AddRef();
    return S_OK;
  }
  // The same major version with the highest minor version at least the one asked for.
  std::lock_guard lock(RegistryMutex());
  const Registration* best = nullptr;
  for (const auto& r : Registry())
    if (IsEqualGUID(r.guid, rguid) && r.major == wVerMajor && r.minor >= wVerMinor && (!best || r.minor > best->minor))
      best = &r;
  if (!best) return TYPE_E_LIBNOTREGISTERED;
  best->lib->AddRef();
  *ppTLib = best->lib;
  return S_OK;
}
