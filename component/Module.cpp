// The module's entry points: the class object of Spectrel2 and whether the module may be unloaded.
#include "component/Spectrel2.h"
#include "platform/Resources.h"

#define ONDREL_EXPORT extern "C" __attribute__((visibility("default")))

ONDREL_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Spectrel2)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetClassFactory<CSpectrel2>(riid, ppv);
}

ONDREL_EXPORT HRESULT DllCanUnloadNow() { return CurrentComModule().CanUnloadNow(); }

// FIXME: registration of the class and its type library comes with the registrar; until then
// both answer E_NOTIMPL.
ONDREL_EXPORT HRESULT DllRegisterServer() { return E_NOTIMPL; }
ONDREL_EXPORT HRESULT DllUnregisterServer() { return E_NOTIMPL; }

// When the module is unloaded its window procedure and its resource bytes go with it, so its
// window class and resource registrations must go too.
__attribute__((destructor)) static void UnregisterModuleState() {
  const ControlClassSettings& settings = CSpectrel2::ClassSettings();
  UnregisterClass(ControlWindowClassName(settings).c_str(), settings.instance);
  UnregisterModuleResources(settings.instance);
}
