// The registry store opened on any file bytes: every call either works or fails with a status
// and words saying why, whatever the file holds; reads walk everything that is there, and a
// write either lands, reads back and goes again, or is refused. The file is the target's own,
// named through ONDREL_REGISTRY, never the user's store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzRegistry.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryText.h"

namespace {

const HKEY Roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};

// A store that cannot be used says why: a failure of the store that gives no words would leave
// a user guessing.
void RequireReason(LSTATUS status) {
  const bool storeFailure = status == ERROR_BADDB || status == ERROR_CANTOPEN || status == ERROR_CANTREAD ||
                            status == ERROR_CANTWRITE || status == ERROR_BUSY || status == ERROR_OUTOFMEMORY;
  if (storeFailure && RegStoreErrorText().empty()) __builtin_trap();
}

// Every subkey and value below key, a few levels down, through the enumeration calls.
void Walk(HKEY key, int depth) {
  DWORD subKeys = 0, values = 0;
  RequireReason(RegQueryInfoKey(key, &subKeys, nullptr, &values, nullptr, nullptr));
  for (DWORD i = 0; i < 64; ++i) {
    char name[RegistryMaxValueNameLength + 1];
    DWORD nameLength = sizeof name;
    DWORD type = 0;
    BYTE bytes[256];
    DWORD byteCount = sizeof bytes;
    const LSTATUS status = RegEnumValue(key, i, name, &nameLength, nullptr, &type, bytes, &byteCount);
    RequireReason(status);
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA) break;
  }
  for (DWORD i = 0; i < 64; ++i) {
    char name[RegistryMaxKeyNameLength + 1];
    DWORD nameLength = sizeof name;
    const LSTATUS status = RegEnumKeyEx(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr);
    RequireReason(status);
    if (status != ERROR_SUCCESS) break;
    if (nameLength >= sizeof name || name[nameLength] != '\0') __builtin_trap();
    if (depth >= 3) continue;
    HKEY child = nullptr;
    const LSTATUS opened = RegOpenKeyEx(key, name, 0, KEY_READ, &child);
    RequireReason(opened);
    if (opened != ERROR_SUCCESS) continue;
    Walk(child, depth + 1);
    RegCloseKey(child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Two files taken in turn: switching the variable makes the registry let go of the last one,
  // so each input is opened afresh.
  static unsigned turn = 0;
  const std::string path = FuzzRegistryFolder::Path() + "/store" + std::to_string(turn++ % 2) + ".db";
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) std::remove((path + suffix).c_str());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) __builtin_trap();
  FuzzRegistryFolder::Use(path);

  for (HKEY root : Roots) {
    std::string text;
    RequireReason(RegExportText(root, nullptr, &text));
    Walk(root, 0);
  }
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyEx(HKEY_CURRENT_USER, "Fuzz\\Written", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr);
  RequireReason(status);
  if (status != ERROR_SUCCESS) return 0;
  status = RegSetKeyValueString(key, nullptr, "Value", "kept");
  RequireReason(status);
  std::string back;
  if (status == ERROR_SUCCESS && RegGetValueString(key, nullptr, "Value", &back) == ERROR_SUCCESS && back != "kept")
    __builtin_trap();
  RegCloseKey(key);
  RequireReason(RegDeleteTree(HKEY_CURRENT_USER, "Fuzz"));
  return 0;
}
