#include "tools/spectrel/ControlSource.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "OndrelSpectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Creation.h"
#include "platform/com/GuidText.h"
#include "platform/com/Modules.h"
#include "platform/registry/Registry.h"
#include "tools/spectrel/AutomationText.h"

namespace {

using GetClassObjectProc = HRESULT (*)(REFCLSID, REFIID, void**);

std::string& NamedModule() {
  static std::string path;
  return path;
}

// Loads a module by path for the rest of the process (the control's objects may live as long)
// and asks its entry point for the control's class object.
bool ClassObjectFromModule(const std::string& path, IClassFactory** factory, std::string* module, std::string* error) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = path + ": cannot be loaded (" + (why ? why : "unknown error") + ")";
    return false;
  }
  auto getClassObject = reinterpret_cast<GetClassObjectProc>(dlsym(handle, "DllGetClassObject"));
  if (!getClassObject) {
    *error = path + ": not the control's module (no DllGetClassObject)";
    return false;
  }
  HRESULT hr = getClassObject(CLSID_Spectrel2, IID_IClassFactory, reinterpret_cast<void**>(factory));
  if (FAILED(hr)) {
    *error = path + ": gives no class object for the control (" + HexStatus(hr) + ")";
    return false;
  }
  *module = ModuleFileName(ModuleHandleFromAddress(reinterpret_cast<void*>(getClassObject)));
  return true;
}

}  // namespace

void SetControlModule(const std::string& path) { NamedModule() = path; }

std::string BuiltModulePath() {
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    const std::filesystem::path beside = std::filesystem::path(self).parent_path() / ControlModuleName;
    std::error_code failed;
    if (std::filesystem::is_regular_file(beside, failed)) return beside.string();
#ifdef SPECTREL_INSTALLED_MODULE
    // Installed, the module lies in a folder of its own under the libraries.
    const std::filesystem::path installed = std::filesystem::path(self).parent_path() / SPECTREL_INSTALLED_MODULE;
    if (std::filesystem::is_regular_file(installed, failed)) return installed.lexically_normal().string();
#endif
  }
#ifdef SPECTREL_BUILT_MODULE
  std::error_code failed;
  if (std::filesystem::is_regular_file(SPECTREL_BUILT_MODULE, failed)) return SPECTREL_BUILT_MODULE;
#endif
  return {};
}

namespace {

// The registered class's object, through the platform; false with why it cannot be had.
HRESULT RegisteredClassObject(REFCLSID clsid, IClassFactory** factory, std::string* why) {
  const HRESULT hr =
      CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(factory));
  const std::string text = CreationErrorText();
  if (FAILED(hr)) *why = HexStatus(hr) + (text.empty() ? "" : ": " + text);
  return hr;
}

std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

}  // namespace

bool GetControlClassObject(IClassFactory** factory, ControlOrigin* origin, std::string* error) {
  *factory = nullptr;
  if (!NamedModule().empty()) {
    origin->kind = ControlOrigin::Kind::NamedModule;
    if (!ClassObjectFromModule(NamedModule(), factory, &origin->module, error)) {
      *error = "--module " + *error;
      return false;
    }
    return true;
  }
  // By name, when the class is registered: the platform finds and loads its module.
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(Utf8ToUtf16(ControlProgId).c_str(), &clsid);
  const std::string built = BuiltModulePath();
  if (SUCCEEDED(hr)) {
    origin->kind = ControlOrigin::Kind::Registered;
    std::string why;
    if (SUCCEEDED(RegisteredClassObject(clsid, factory, &why))) {
      origin->module = ModuleFileName(ModuleHandleFromAddress(*reinterpret_cast<void**>(*factory)));
      return true;
    }
    if (built.empty()) {
      *error = std::string("the registered ") + ControlProgId + " cannot be created (" + why +
               ") (spectrel unregister, or --module PATH)";
      return false;
    }
    static bool told = false;
    if (!told) {
      std::fprintf(stderr, "spectrel: the registered %s cannot be created (%s); using %s instead ('spectrel register' "
                   "registers that module)\n", ControlProgId, OneLine(why).c_str(), built.c_str());
      told = true;
    }
  } else if (hr != CO_E_CLASSSTRING) {
    *error = "the registry cannot be read: " + CreationErrorText();
    return false;
  } else if (built.empty()) {
    *error = std::string(ControlProgId) + " is not registered and no " + ControlModuleName +
             " lies beside spectrel (--module PATH names one)";
    return false;
  }
  origin->kind = ControlOrigin::Kind::BuiltModule;
  return ClassObjectFromModule(built, factory, &origin->module, error);
}

bool ReadControlRegistration(ControlRegistration* registration, std::string* error) {
  *registration = ControlRegistration{};
  CLSID clsid{};
  const HRESULT hr = CLSIDFromProgID(Utf8ToUtf16(ControlProgId).c_str(), &clsid);
  if (hr == CO_E_CLASSSTRING) return true;
  if (FAILED(hr)) {
    *error = "the registry cannot be read: " + CreationErrorText();
    return false;
  }
  registration->registered = true;
  const std::string key = "CLSID\\" + GuidToString(clsid) + "\\InprocServer32";
  if (RegGetValueString(HKEY_CLASSES_ROOT, key.c_str(), nullptr, &registration->module) != ERROR_SUCCESS)
    registration->module.clear();
  // Loading the module takes an apartment, as any creation does; the module goes again after.
  const bool apartment = SUCCEEDED(CoInitialize(nullptr));
  {
    ComPtr<IClassFactory> factory;
    registration->loads = SUCCEEDED(RegisteredClassObject(clsid, factory.GetAddressOf(), &registration->why));
  }
  CoFreeUnusedLibraries();
  if (apartment) CoUninitialize();
  registration->why = OneLine(registration->why);
  return true;
}
