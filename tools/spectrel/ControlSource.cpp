#include "tools/spectrel/ControlSource.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <vector>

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

// A static inside the function is built on first use, whatever order the program's globals start
// in.
std::string& NamedModule() {
  static std::string path;
  return path;
}

// Loads a module by path for the rest of the process (the control's objects may live as long)
// and asks its entry point for the control's class object.
bool ClassObjectFromModule(const std::string& path, IClassFactory** factory, std::string* module, std::string* error) {
  // RTLD_NOW resolves every function at load, so a missing one fails here with a message rather
  // than at its first call.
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

namespace {

// The platform library as the dynamic loader found it for this process (its own record of the
// path, not one written in at build time); empty when it cannot be told.
std::string PlatformLibraryPath() {
  void* platform = dlopen(SPECTREL_PLATFORM_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
  if (!platform) return {};
  std::string path;
  link_map* map = nullptr;
  if (dlinfo(platform, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) path = map->l_name;
  dlclose(platform);
  return path;
}

}  // namespace

std::string BuiltModulePath() {
  std::vector<std::filesystem::path> places;
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    self[length] = 0;
    places.push_back(std::filesystem::path(self).parent_path() / ControlModuleName);
  }
  // Installed, the module lies in its folder beside the platform library, and the build tree
  // keeps a link to it in the same place, so that no program carries a path of where it was
  // built and a moved prefix still holds together.
  const std::string platform = PlatformLibraryPath();
  if (!platform.empty())
    places.push_back(std::filesystem::path(platform).parent_path() / ControlModuleFolder / ControlModuleName);
  for (const std::filesystem::path& place : places) {
    std::error_code failed;
    if (!std::filesystem::is_regular_file(place, failed)) continue;
    const std::filesystem::path module = std::filesystem::canonical(place, failed);
    return failed ? place.lexically_normal().string() : module.string();
  }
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
             " lies beside spectrel or in " + ControlModuleFolder + "/ beside its libraries (--module PATH names one)";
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
