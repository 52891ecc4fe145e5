// Registers and unregisters the control's module: its own DllRegisterServer and
// DllUnregisterServer write and remove its entries in the registry.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/com/Modules.h"
#include "platform/registry/Registry.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/ControlSource.h"

namespace {

const CommandTable& RegisterTable() {
  static const CommandTable table{
      .usage = {"spectrel register [MODULE]", "spectrel unregister [MODULE]"},
      .about = "Registers the control's module (default: the OndrelSpectrel2.so beside spectrel), so that any host "
               "creates the control by its name, OndrelSpectrel2.Spectrel2: the module writes its class, its "
               "names and its type library into the registry. unregister removes them again. The registry is "
               "the file ONDREL_REGISTRY names, else ~/.local/share/ondrel/registry.db (under XDG_DATA_HOME when "
               "set). Prints one line saying what it did.",
      .operands = Completion::Files,
  };
  return table;
}

using EntryPoint = HRESULT (*)();

bool RunRegistration(const ParsedArguments& parsed, std::string* error, bool registering) {
  if (parsed.Positional().size() > 1) {
    *error = "one module at most";
    return false;
  }
  std::string module = parsed.Positional().empty() ? BuiltModulePath() : parsed.Positional()[0];
  if (module.empty()) {
    *error = std::string("no ") + ControlModuleName + " beside spectrel or in " + ControlModuleFolder +
             "/ beside its libraries: name the module";
    return false;
  }
  std::error_code failed;
  const std::filesystem::path absolute = std::filesystem::canonical(module, failed);
  if (failed) {
    *error = module + ": " + failed.message();
    return false;
  }
  module = absolute.string();
  if (registering && !ModulePathStorable(module)) {
    *error = "the module's path holds a newline, another control character or bytes that are no UTF-8, which the "
             "registry cannot give back as they are; move the module to a plainer path";
    return false;
  }
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = module + ": cannot be loaded (" + (why ? why : "unknown error") + ")";
    return false;
  }
  const char* entryName = registering ? "DllRegisterServer" : "DllUnregisterServer";
  auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, entryName));
  if (!entry) {
    dlclose(handle);
    *error = module + ": not a module that registers itself (no " + entryName + ")";
    return false;
  }
  const HRESULT hr = entry();
  const std::string storeError = RegStoreErrorText();
  dlclose(handle);
  if (FAILED(hr)) {
    *error = module + ": " + (registering ? "registration" : "unregistration") + " failed (" + HexStatus(hr) + ")" +
             (storeError.empty() ? "" : ": " + storeError);
    return false;
  }
  std::printf("%s %s %s %s\n", registering ? "registered" : "unregistered", module.c_str(), registering ? "in" : "from",
              RegStorePath().c_str());
  return std::fflush(stdout) == 0;
}

bool RunRegister(const ParsedArguments& parsed, std::string* error) { return RunRegistration(parsed, error, true); }
bool RunUnregister(const ParsedArguments& parsed, std::string* error) { return RunRegistration(parsed, error, false); }

const CommandRegistration RegisterCommand{{"register", "register the control's module in the registry", RunRegister, RegisterTable}};
const CommandRegistration UnregisterCommand{
    {"unregister", "remove the control's module from the registry", RunUnregister, RegisterTable}};

}  // namespace
