// The registrar's script reader on any text, with the replacements a module gives. A script it
// refuses says why and leaves the store untouched; one it takes registers, exports, and
// unregisters again on a store of the target's own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzRegistry.h"
#include "platform/registry/Registrar.h"
#include "platform/registry/RegistryText.h"

namespace {

const HKEY Roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

bool StoreIsEmpty() {
  for (HKEY root : Roots) {
    DWORD subKeys = 1, values = 1;
    if (RegQueryInfoKey(root, &subKeys, nullptr, &values, nullptr, nullptr) != ERROR_SUCCESS) return false;
    if (subKeys || values) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzRegistryFolder::Path();
  const std::string_view script(reinterpret_cast<const char*>(data), size);
  Registrar registrar;
  registrar.AddReplacement("MODULE", "/opt/ondrel/lib/Ondrel Spectrel2 'x' {y}.so");
  registrar.AddReplacement("CLSID", "{6A2E8C02-0B8D-4C5C-9E47-0F1D2D3C4B5A}");
  registrar.AddReplacement("LIBID", "{0A3B5516-5630-4452-B179-D59AE0E87598}");
  registrar.AddReplacement("MISCSTATUS", "131473");

  const HRESULT registered = registrar.Register(script);
  if (FAILED(registered)) {
    // Refused or not applied: the reason is given and nothing of the script stays.
    if (registrar.ErrorText().empty() || !StoreIsEmpty()) __builtin_trap();
    return 0;
  }
  for (HKEY root : Roots) {
    std::string text;
    if (RegExportText(root, nullptr, &text) != ERROR_SUCCESS) __builtin_trap();
  }
  // What a script registered, the same script can always unregister.
  if (FAILED(registrar.Unregister(script))) __builtin_trap();
  // NoRemove keys stay by design: the next input starts from an empty store again.
  for (HKEY root : Roots)
    if (RegDeleteTree(root, nullptr) != ERROR_SUCCESS) __builtin_trap();
  if (!StoreIsEmpty()) __builtin_trap();
  return 0;
}
