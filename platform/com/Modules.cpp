#include "platform/com/Modules.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct LoadedTable {
  std::mutex mutex;
  // Loading one library twice gives two entries under the same base; each FreeLibrary removes one
  // and closes one, keeping the loader's count in step.
  std::multimap<HMODULE, void*> loads;  // each LoadLibrary's own loader handle
};
// Never destroyed: modules may be freed while the process exits.
LoadedTable& Loaded() {
  static LoadedTable* table = new LoadedTable;
  return *table;
}

thread_local std::string t_moduleError;

HMODULE BaseOf(void* loaderHandle) {
  link_map* map = nullptr;
  if (dlinfo(loaderHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  // The first loaded byte: for a shared library its load bias; found through any symbol-free
  // address inside it, the same base dladdr reports.
  Dl_info info{};
  // l_ld points at the dynamic section, an address inside the mapped module, so the base matches
  // what ModuleHandleFromAddress returns.
  if (map->l_ld && dladdr(map->l_ld, &info) && info.dli_fbase) return static_cast<HMODULE>(info.dli_fbase);
  return reinterpret_cast<HMODULE>(map->l_addr);
}

}  // namespace

HMODULE ModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info) || !info.dli_fbase) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE LoadLibrary(LPCSTR path) {
  t_moduleError.clear();
  if (!path || !*path) {
    t_moduleError = "no module path";
    return nullptr;
  }
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    t_moduleError = std::string("cannot load ") + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  HMODULE module = BaseOf(handle);
  if (!module) {
    dlclose(handle);
    t_moduleError = std::string("cannot tell where ") + path + " was loaded";
    return nullptr;
  }
  LoadedTable& table = Loaded();
  std::lock_guard lock(table.mutex);
  table.loads.emplace(module, handle);
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  void* handle = nullptr;
  {
    LoadedTable& table = Loaded();
    std::lock_guard lock(table.mutex);
    auto found = table.loads.find(module);
    if (found == table.loads.end()) return FALSE;
    handle = found->second;
    table.loads.erase(found);
  }
  // Closed after the lock is dropped: the library's termination code may itself call FreeLibrary,
  // which would deadlock on the mutex.
  return dlclose(handle) == 0 ? TRUE : FALSE;
}

std::string ModuleErrorText() { return t_moduleError; }

std::string ModuleFileName(HMODULE module) {
  if (!module) return {};
  // The loader's own record of the object that holds the address: the name it was loaded by,
  // and the absolute folder that name was found in when it was loaded (so a relative name or a
  // later change of folder does not mislead). The kernel's text map of the process is not used:
  // it escapes some characters of a path, which would then not name the file.
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(module, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return {};
  std::string path;
  if (!map->l_name || !*map->l_name) {
    // The program itself, which the loader records without a name.
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    path.assign(self, static_cast<std::size_t>(length));
  } else {
    path = map->l_name;
    char origin[PATH_MAX] = {};
    if (path[0] != '/' && dlinfo(map, RTLD_DI_ORIGIN, origin) == 0 && origin[0] == '/') {
      const std::size_t slash = path.rfind('/');
      path = std::string(origin) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
    }
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

bool ModulePathStorable(const std::string& path) {
  // Text in the registry is UTF-8, and its exported form holds one entry a line: a control
  // character (a newline) or bytes that are no UTF-8 would not read back as the same path.
  for (std::size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F) return false;
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > path.size()) return false;
    std::uint32_t point = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(path[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode's end do not come back as written.
    static const std::uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
    i += length;
  }
  return !path.empty();
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path = ModuleFileName(module);
  // The size must include the terminator: a 9-character path needs 10. A smaller buffer gets 0 and
  // stays untouched, with no truncated path.
  if (path.empty() || !buffer || size <= path.size()) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
