// In-process servers named by the registry: the module table (each module loaded once, used by
// counted calls, unloaded only when unused and willing), the class objects kept per class and
// apartment, and the threading-model rules for the calling apartment.
#include "platform/com/ServerModules.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <new>
#include <mutex>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Creation.h"
#include "platform/com/GuidText.h"
#include "platform/com/Stream.h"
#include "platform/registry/Registry.h"

namespace {

using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowProc = HRESULT (*)();

struct ServerModule {
  std::string path;  // as the registry names it
  void* handle = nullptr;
  GetClassObjectProc getClassObject = nullptr;
  CanUnloadNowProc canUnloadNow = nullptr;  // null: never unloaded
  unsigned users = 0;                      // calls using the module now; never unloaded under them
  // Where the module's classes without a threading model live, once one was asked for.
  std::weak_ptr<Apartment> singleThreadedHome;
};

struct KeptClassObject {
  CLSID clsid;
  ServerModule* module;
  std::weak_ptr<Apartment> apartment;
  IUnknown* classObject;  // counted
};

struct ServerTable {
  std::mutex mutex;
  std::vector<std::unique_ptr<ServerModule>> modules;
  std::vector<KeptClassObject> kept;
};
// Never destroyed: modules stay loaded through the process's exit.
ServerTable& Servers() {
  static ServerTable* table = new ServerTable;
  return *table;
}

thread_local std::string t_creationError;

HRESULT CreationFailure(HRESULT hr, std::string text) {
  t_creationError = std::move(text);
  return hr;
}

// ---- the registry's entry for a class

struct ServerEntry {
  std::string path;
  bool sharesApartments = false;  // created in the caller's apartment
};

HRESULT ReadServerEntry(REFCLSID clsid, ServerEntry* entry) {
  const std::string keyPath = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  RegistrySnapshot snapshot;  // the module and its model as one registration wrote them
  HKEY key = nullptr;
  LSTATUS status = RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND)
    return CreationFailure(REGDB_E_CLASSNOTREG, "class " + GuidToString(clsid) + " is not registered (no HKEY_CLASSES_ROOT\\" +
                                                    keyPath + ")");
  if (status != ERROR_SUCCESS) return CreationFailure(REGDB_E_READREGDB, RegStoreErrorText());
  status = RegGetValueString(key, nullptr, "", &entry->path);
  std::string model;
  LSTATUS modelStatus = RegGetValueString(key, nullptr, "ThreadingModel", &model);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && status != ERROR_BADKEY)
    return CreationFailure(REGDB_E_READREGDB, RegStoreErrorText());
  if (entry->path.empty())
    return CreationFailure(REGDB_E_CLASSNOTREG, "HKEY_CLASSES_ROOT\\" + keyPath + " names no module");
  // Models that let an object live in any single-threaded apartment; anything else (none,
  // "Single", a name this platform does not know) is kept to one apartment, the safe reading.
  if (modelStatus == ERROR_SUCCESS) {
    std::string folded;
    for (char ch : model) folded += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    entry->sharesApartments = folded == "apartment" || folded == "both" || folded == "free" || folded == "neutral";
  }
  return S_OK;
}

// ---- the module table

ServerModule* AcquireModule(const std::string& path, HRESULT* hr) {
  ServerTable& table = Servers();
  {
    std::lock_guard lock(table.mutex);
    for (auto& module : table.modules) {
      if (module->path == path) {
        ++module->users;
        return module.get();
      }
    }
  }
  // Loaded outside the lock: the module's initialisation may itself call the platform.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *hr = CreationFailure(CO_E_DLLNOTFOUND, "cannot load the module " + path + ": " + (why ? why : "unknown error"));
    return nullptr;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
  auto canUnloadNow = reinterpret_cast<CanUnloadNowProc>(dlsym(handle, "DllCanUnloadNow"));
  if (!getClassObject) {
    dlclose(handle);
    *hr = CreationFailure(CO_E_ERRORINDLL, "the module " + path + " has no DllGetClassObject");
    return nullptr;
  }
  std::lock_guard lock(table.mutex);
  for (auto& module : table.modules) {
    if (module->path == path) {
      // Another thread loaded it meanwhile; this load only raised the loader's count.
      dlclose(handle);
      ++module->users;
      return module.get();
    }
  }
  auto module = std::make_unique<ServerModule>();
  module->path = path;
  module->handle = handle;
  module->getClassObject = getClassObject;
  module->canUnloadNow = canUnloadNow;
  module->users = 1;
  table.modules.push_back(std::move(module));
  return table.modules.back().get();
}

void ReleaseModule(ServerModule* module) {
  std::lock_guard lock(Servers().mutex);
  --module->users;
}

// Takes out the kept class objects whose apartment has ended; the caller releases them.
void TakeOrphans(ServerTable& table, std::vector<IUnknown*>* released) {
  for (auto it = table.kept.begin(); it != table.kept.end();) {
    if (it->apartment.expired() || !IsApartmentAlive(it->apartment.lock())) {
      released->push_back(it->classObject);
      it = table.kept.erase(it);
    } else {
      ++it;
    }
  }
}

// The class object for use in apartment, kept there after the first request.
HRESULT ClassObjectIn(ServerModule* module, REFCLSID clsid, const ApartmentRef& apartment, REFIID riid, void** ppv) {
  ServerTable& table = Servers();
  ComPtr<IUnknown> found;
  std::vector<IUnknown*> orphans;
  {
    std::lock_guard lock(table.mutex);
    TakeOrphans(table, &orphans);
    for (const KeptClassObject& kept : table.kept) {
      if (kept.module == module && IsEqualCLSID(kept.clsid, clsid) && kept.apartment.lock() == apartment) {
        found = kept.classObject;
        break;
      }
    }
  }
  for (IUnknown* orphan : orphans) orphan->Release();
  if (!found) {
    HRESULT hr = module->getClassObject(clsid, IID_IUnknown, OutVoid(found));
    if (FAILED(hr) || !found)
      return CreationFailure(FAILED(hr) ? hr : E_UNEXPECTED,
                             "the module " + module->path + " gives no class object for " + GuidToString(clsid));
    std::lock_guard lock(table.mutex);
    bool already = false;
    for (const KeptClassObject& kept : table.kept)
      already = already || (kept.module == module && IsEqualCLSID(kept.clsid, clsid) && kept.apartment.lock() == apartment);
    if (!already) {
      found->AddRef();
      table.kept.push_back({clsid, module, apartment, found.Get()});
    }
  }
  return found->QueryInterface(riid, ppv);
}

// ---- reaching a single-threaded class from another apartment

// A class object living in another apartment: its objects are made there and come back as
// proxies (an aggregate cannot span two apartments).
class ClassFactoryProxy : public InterfaceProxy<IClassFactory> {
 public:
  using InterfaceProxy::InterfaceProxy;

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    const IID iid = riid;
    IStream* stream = nullptr;
    HRESULT hr = Call([&](IClassFactory* real) {
      ComPtr<IUnknown> object;
      HRESULT made = real->CreateInstance(nullptr, iid, OutVoid(object));
      if (FAILED(made)) return made;
      return CoMarshalInterThreadInterfaceInStream(iid, object.Get(), &stream);
    });
    if (FAILED(hr)) return hr;
    return CoGetInterfaceAndReleaseStream(stream, iid, ppv);
  }
  ONDREL_PROXY_METHOD(LockServer, (BOOL lock), (lock))
};

// A class object handed to another apartment. Class objects do not count in their module's
// DllCanUnloadNow, yet the other apartment's proxy keeps this one alive through a stub: so it
// keeps its module in use until that stub lets it go, and the module cannot be unloaded under it.
class ExportedClassObject final : public IClassFactory {
 public:
  // Takes over one use of module.
  ExportedClassObject(ComPtr<IClassFactory> real, ServerModule* module) : m_real(std::move(real)), m_module(module) {}

  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_count; }
  STDMETHOD_(ULONG, Release)() override {
    ULONG count = --m_count;
    if (count == 0) delete this;
    return count;
  }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID riid, void** ppv) override {
    return m_real->CreateInstance(outer, riid, ppv);
  }
  STDMETHOD(LockServer)(BOOL lock) override { return m_real->LockServer(lock); }

 private:
  ~ExportedClassObject() {
    m_real.Reset();
    ReleaseModule(m_module);
  }

  std::atomic<ULONG> m_count{0};
  ComPtr<IClassFactory> m_real;
  ServerModule* m_module;
};

HRESULT ClassObjectFromHome(ServerModule* module, REFCLSID clsid, const ApartmentRef& home, REFIID riid, void** ppv) {
  static std::once_flag proxyRegistered;
  std::call_once(proxyRegistered, [] { RegisterProxyFactory(IID_IClassFactory, &CreateProxy<ClassFactoryProxy>); });
  IStream* stream = nullptr;
  std::string homeError;
  HRESULT hr = ApartmentCall(home, [&]() -> HRESULT {
    ComPtr<IClassFactory> real;
    HRESULT made = ClassObjectIn(module, clsid, home, IID_IClassFactory, OutVoid(real));
    if (FAILED(made)) {
      homeError = t_creationError;
      return made;
    }
    {
      std::lock_guard lock(Servers().mutex);
      ++module->users;
    }
    ComPtr<IClassFactory> exported(new (std::nothrow) ExportedClassObject(std::move(real), module));
    if (!exported) {
      ReleaseModule(module);
      return E_OUTOFMEMORY;
    }
    return CoMarshalInterThreadInterfaceInStream(IID_IClassFactory, exported.Get(), &stream);
  });
  if (FAILED(hr)) {
    return CreationFailure(hr, homeError.empty() ? "the apartment that holds " + GuidToString(clsid) + " did not answer"
                                                 : homeError);
  }
  return CoGetInterfaceAndReleaseStream(stream, riid, ppv);
}

}  // namespace

void SetCreationError(std::string text) { t_creationError = std::move(text); }
std::string CreationErrorText() { return t_creationError; }

namespace {

// Finds the class's module and hands its class object (IUnknown) to use while the module is
// held, so that CoFreeUnusedLibraries on another thread cannot unload it under the call.
template <class Use>
HRESULT WithRegisteredClassObject(REFCLSID clsid, DWORD context, Use&& use) {
  t_creationError.clear();
  if (!(context & CLSCTX_INPROC_SERVER))
    return CreationFailure(REGDB_E_CLASSNOTREG, "only in-process servers exist here");
  ServerEntry entry;
  HRESULT hr = ReadServerEntry(clsid, &entry);
  if (FAILED(hr)) return hr;
  ApartmentRef apartment = CurrentApartment();
  if (!apartment) return CreationFailure(CO_E_NOTINITIALIZED, "the calling thread is not an apartment (CoInitialize)");
  ServerModule* module = AcquireModule(entry.path, &hr);
  if (!module) return hr;

  ApartmentRef home = apartment;
  if (!entry.sharesApartments) {
    std::lock_guard lock(Servers().mutex);
    ApartmentRef existing = module->singleThreadedHome.lock();
    if (existing && IsApartmentAlive(existing))
      home = existing;
    else
      module->singleThreadedHome = apartment;
  }
  ComPtr<IUnknown> classObject;
  hr = home == apartment ? ClassObjectIn(module, clsid, apartment, IID_IUnknown, OutVoid(classObject))
                         : ClassObjectFromHome(module, clsid, home, IID_IUnknown, OutVoid(classObject));
  if (SUCCEEDED(hr)) hr = use(classObject.Get());
  classObject.Reset();
  ReleaseModule(module);
  return hr;
}

}  // namespace

HRESULT GetRegisteredClassObject(REFCLSID clsid, DWORD context, REFIID riid, void** ppv) {
  return WithRegisteredClassObject(clsid, context, [&](IUnknown* classObject) { return classObject->QueryInterface(riid, ppv); });
}

HRESULT CreateRegisteredInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv) {
  return WithRegisteredClassObject(clsid, context, [&](IUnknown* classObject) {
    ComPtr<IClassFactory> factory;
    HRESULT hr = classObject->QueryInterface(IID_IClassFactory, OutVoid(factory));
    return SUCCEEDED(hr) ? factory->CreateInstance(outer, riid, ppv) : hr;
  });
}

void CoFreeUnusedLibraries() {
  ServerTable& table = Servers();
  std::vector<IUnknown*> released;
  std::vector<void*> unloaded;
  {
    std::lock_guard lock(table.mutex);
    TakeOrphans(table, &released);
    for (auto it = table.modules.begin(); it != table.modules.end();) {
      ServerModule* module = it->get();
      if (module->users > 0 || !module->canUnloadNow || module->canUnloadNow() != S_OK) {
        ++it;
        continue;
      }
      for (auto kept = table.kept.begin(); kept != table.kept.end();) {
        if (kept->module == module) {
          released.push_back(kept->classObject);
          kept = table.kept.erase(kept);
        } else {
          ++kept;
        }
      }
      unloaded.push_back(module->handle);
      it = table.modules.erase(it);
    }
  }
  // The class objects go while their code is still there; then the code goes.
  for (IUnknown* object : released) object->Release();
  for (void* handle : unloaded) dlclose(handle);
}
