/*
 * Loads and frees shared libraries through dlopen and dlclose, identifying each by its base
 * address instead of the loader's handle. LoadLibrary derives that base and records it with the
 * handle in a process-wide table under a mutex; FreeLibrary looks the base up there to find a
 * handle to close. The path lookups need only the base, so they also work for modules that
 * LoadLibrary did not load. A failed load leaves its reason in a per-thread text.
 */
#include "platform/com/Modules.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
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
  // The kernel's map of the process names each mapped file by its absolute path.
  if (std::FILE* maps = std::fopen("/proc/self/maps", "re")) {
    char line[PATH_MAX + 128];
    const auto base = reinterpret_cast<unsigned long>(module);
    std::string found;
    while (std::fgets(line, sizeof line, maps)) {
      unsigned long start = 0, end = 0, offset = 0;
      int pathAt = 0;
      // The three addresses are counted but %n is not; it stores where the path starts after the
      // padding. An anonymous mapping has no '/' there and is skipped below.
      if (std::sscanf(line, "%lx-%lx %*s %lx %*s %*s %n", &start, &end, &offset, &pathAt) < 3) continue;
      if (start != base || offset != 0 || pathAt <= 0 || line[pathAt] != '/') continue;
      found.assign(line + pathAt);
      while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
      break;
    }
    std::fclose(maps);
    // A file replaced on disk since it was loaded shows as "… (deleted)": still its path.
    constexpr std::string_view deleted = " (deleted)";
    // "/opt/a.so (deleted)" has 19 characters; dropping the last 10 leaves "/opt/a.so".
    if (found.size() > deleted.size() && found.compare(found.size() - deleted.size(), deleted.size(), deleted) == 0)
      found.resize(found.size() - deleted.size());
    if (!found.empty()) return found;
  }
  Dl_info info{};
  if (!dladdr(module, &info) || !info.dli_fname || !*info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path = ModuleFileName(module);
  // The size must include the terminator: a 9-character path needs 10. A smaller buffer gets 0 and
  // stays untouched, with no truncated path.
  if (path.empty() || !buffer || size <= path.size()) return 0;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}
