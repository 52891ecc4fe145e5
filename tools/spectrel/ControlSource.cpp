#include "tools/spectrel/ControlSource.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <filesystem>

#include "OndrelSpectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/com/Creation.h"
#include "platform/com/Modules.h"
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
  }
#ifdef SPECTREL_BUILT_MODULE
  std::error_code failed;
  if (std::filesystem::is_regular_file(SPECTREL_BUILT_MODULE, failed)) return SPECTREL_BUILT_MODULE;
#endif
  return {};
}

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
  if (SUCCEEDED(hr)) {
    origin->kind = ControlOrigin::Kind::Registered;
    hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(factory));
    if (FAILED(hr)) {
      *error = std::string("the registered ") + ControlProgId + " cannot be created (" + HexStatus(hr) + "): " +
               CreationErrorText() + " (spectrel unregister, or --module PATH)";
      return false;
    }
    origin->module = ModuleFileName(ModuleHandleFromAddress(*reinterpret_cast<void**>(*factory)));
    return true;
  }
  if (hr != CO_E_CLASSSTRING) {
    *error = "the registry cannot be read: " + CreationErrorText();
    return false;
  }
  origin->kind = ControlOrigin::Kind::BuiltModule;
  const std::string built = BuiltModulePath();
  if (built.empty()) {
    *error = std::string(ControlProgId) + " is not registered and no " + ControlModuleName +
             " lies beside spectrel (--module PATH names one)";
    return false;
  }
  return ClassObjectFromModule(built, factory, &origin->module, error);
}
