// Finding class objects: the process's own registrations first, then the resolver a test may
// install, then the in-process servers the registry names.
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/com/Apartment.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ServerModules.h"

namespace {

// An entry holds one reference on its class object, taken when it is registered and given up when
// it is revoked.
struct Registration {
  DWORD cookie;
  CLSID clsid;
  DWORD context;
  IUnknown* classObject;  // counted
};

struct ClassTable {
  std::mutex mutex;
  // Starts at 1, so zero, which a failed registration stores, is not the first cookie handed out.
  DWORD nextCookie = 1;
  std::vector<Registration> entries;
  // Atomic because lookups read it without taking the mutex.
  std::atomic<ClassObjectResolver> resolver{nullptr};
};
// Never destroyed: a module may revoke its class objects while the process exits.
ClassTable& Table() {
  static ClassTable* table = new ClassTable;
  return *table;
}

}  // namespace

void SetClassObjectResolver(ClassObjectResolver resolver) { Table().resolver = resolver; }

// Registering the same class twice keeps both entries, each with its own cookie; lookups take the
// earliest one that matches.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD, DWORD* cookie) {
  if (!cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!classObject) return E_INVALIDARG;
  ClassTable& table = Table();
  std::lock_guard lock(table.mutex);
  classObject->AddRef();
  const DWORD assigned = table.nextCookie++;
  table.entries.push_back({assigned, clsid, context, classObject});
  *cookie = assigned;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* released = nullptr;
  {
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (auto it = table.entries.begin(); it != table.entries.end(); ++it) {
      if (it->cookie == cookie) {
        released = it->classObject;
        table.entries.erase(it);
        break;
      }
    }
  }
  if (!released) return E_INVALIDARG;
  // Released after the lock is dropped: the last release can run a destructor that calls back into
  // this table, and the mutex is not recursive.
  released->Release();
  return S_OK;
}

namespace {

// The class table, then the resolver: REGDB_E_CLASSNOTREG when neither knows the class.
HRESULT FindProcessClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  ComPtr<IUnknown> found;
  {
    ClassTable& table = Table();
    std::lock_guard lock(table.mutex);
    for (const Registration& entry : table.entries) {
      // One shared context bit is enough: an entry with 5 matches a request for 4, since 5 & 4 is
      // 4. A request for 0 matches nothing.
      if (IsEqualCLSID(entry.clsid, clsid) && (entry.context & context)) {
        found = entry.classObject;
        break;
      }
    }
  }
  // Runs outside the lock, so the object's own code may register or revoke classes.
  if (found) return found->QueryInterface(riid, ppv);
  if (ClassObjectResolver resolver = Table().resolver.load()) return resolver(clsid, context, riid, ppv);
  return REGDB_E_CLASSNOTREG;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  HRESULT hr = FindProcessClassObject(clsid, context, riid, ppv);
  // Only "not registered" moves on to the registry; another failure, such as a missing interface,
  // is final.
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  return GetRegisteredClassObject(clsid, context, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  // The factory is asked for by its own interface; riid applies to the instance it creates.
  HRESULT hr = FindProcessClassObject(clsid, context, IID_IClassFactory, OutVoid(factory));
  if (SUCCEEDED(hr)) return factory->CreateInstance(outer, riid, ppv);
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  return CreateRegisteredInstance(clsid, outer, context, riid, ppv);
}
