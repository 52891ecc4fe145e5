// The module's entry points: the class object of Spectrel2, whether the module may be unloaded,
// and its registration: the class's entries from registry script 102 and the type library from
// resource 1, both kept together in one registry transaction.
#include <string>

#include "component/Spectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/com/GuidText.h"
#include "platform/com/Modules.h"
#include "platform/registry/Registrar.h"
#include "resources/SpectrelResources.h"

#define ONDREL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The module's path as the loader mapped it: what %MODULE% stands for and where the type library
// is found again.
std::string ModulePath() { return ModuleFileName(Spectrel2ModuleInstance()); }

// The script's replacements: the module and the identities the type library defines.
void AddReplacements(Registrar& registrar, const std::string& modulePath) {
  registrar.AddReplacement("MODULE", modulePath);
  registrar.AddReplacement("CLSID", GuidToString(CLSID_Spectrel2));
  registrar.AddReplacement("LIBID", GuidToString(LIBID_OndrelSPECTREL2Lib));
  registrar.AddReplacement("MISCSTATUS", std::to_string(Spectrel2MiscStatus));
}

HRESULT LoadModuleTypeLib(ITypeLib** lib) {
  return FAILED(LoadTypeLibFromModule(Spectrel2ModuleInstance(), lib)) ? SELFREG_E_TYPELIB : S_OK;
}

}  // namespace

ONDREL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Spectrel2)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetClassFactory<CSpectrel2>(riid, ppv);
}

ONDREL_EXPORT HRESULT DllCanUnloadNow() { return CurrentComModule().CanUnloadNow(); }

// The type library first, then the class's entries; a failure of either leaves nothing of both.
ONDREL_EXPORT HRESULT DllRegisterServer() {
  const std::string path = ModulePath();
  // A path the registry cannot give back as it is would register a module no host can load.
  if (path.empty() || !ModulePathStorable(path)) return SELFREG_E_CLASS;
  RegistryTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.Status()));
  ComPtr<ITypeLib> lib;
  HRESULT hr = LoadModuleTypeLib(lib.GetAddressOf());
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib.Get(), Utf8ToUtf16(path).c_str(), nullptr);
  if (FAILED(hr)) return SELFREG_E_TYPELIB;
  Registrar registrar;
  AddReplacements(registrar, path);
  if (FAILED(registrar.RegisterResource(Spectrel2ModuleInstance(), RegistryScriptId))) return SELFREG_E_CLASS;
  return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// The class's entries, then the type library's.
ONDREL_EXPORT HRESULT DllUnregisterServer() {
  RegistryTransaction transaction;
  if (transaction.Status() != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(transaction.Status()));
  Registrar registrar;
  AddReplacements(registrar, ModulePath());
  if (FAILED(registrar.UnregisterResource(Spectrel2ModuleInstance(), RegistryScriptId))) return SELFREG_E_CLASS;
  ComPtr<ITypeLib> lib;
  TLIBATTR* attr = nullptr;
  if (FAILED(LoadModuleTypeLib(lib.GetAddressOf())) || FAILED(lib->GetLibAttr(&attr))) return SELFREG_E_TYPELIB;
  const TLIBATTR registered = *attr;
  lib->ReleaseTLibAttr(attr);
  // A library that is not registered any more is what unregistration wants.
  HRESULT hr = UnRegisterTypeLib(registered.guid, registered.wMajorVerNum, registered.wMinorVerNum, registered.lcid,
                                 registered.syskind);
  if (FAILED(hr) && hr != TYPE_E_LIBNOTREGISTERED) return SELFREG_E_TYPELIB;
  return transaction.Commit() == ERROR_SUCCESS ? S_OK : SELFREG_E_CLASS;
}

// Loading the module sets up its module state: its handle and its resources are registered now,
// before any host looks for them (a host that loaded the module by path finds its type library
// and bitmaps under the handle LoadLibrary gave it), and its object and lock counts start at
// zero. The platform sends modules no per-thread attach or detach notifications, so there are
// none to turn off; the module's per-thread state is plain values that need no cleanup.
__attribute__((constructor)) static void InitialiseModuleState() { Spectrel2ModuleInstance(); }

// When the module is unloaded its window procedure and its resource bytes go with it, so its
// window class and resource registrations must go too.
__attribute__((destructor)) static void UnregisterModuleState() {
  const ControlClassSettings& settings = CSpectrel2::ClassSettings();
  UnregisterClass(ControlWindowClassName(settings).c_str(), settings.instance);
  UnregisterModuleResources(settings.instance);
}
