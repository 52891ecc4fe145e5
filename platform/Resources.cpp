// The module resource table: (module, type, name) → bytes registered by each module.
#include "platform/Resources.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

// One registered resource. Entries are never freed while the process runs: a handle found once
// stays safe to pass back, and reads nothing after its module is unregistered.
struct ResourceInfo {
  HINSTANCE module = nullptr;
  const void* data = nullptr;
  DWORD size = 0;
  bool live = false;
};

namespace {

// A resource name or type: a number, or a string compared without regard to case as on the
// platform.
struct ResourceKey {
  bool isNumber = true;
  WORD number = 0;
  std::string text;
  bool operator<(const ResourceKey& o) const {
    return std::tie(isNumber, number, text) < std::tie(o.isNumber, o.number, o.text);
  }
};

bool MakeKey(LPCSTR name, ResourceKey* out) {
  if (!name) return false;
  if (IsIntResource(name)) {
    out->isNumber = true;
    out->number = static_cast<WORD>(reinterpret_cast<UINT_PTR>(name));
    return true;
  }
  out->isNumber = false;
  // "#123" names the number 123, as on the platform.
  if (name[0] == '#') {
    unsigned long v = 0;
    const char* p = name + 1;
    bool digits = *p != '\0';
    for (; *p; ++p) {
      if (*p < '0' || *p > '9' || v > 0xFFFF) {
        digits = false;
        break;
      }
      v = v * 10 + static_cast<unsigned long>(*p - '0');
    }
    if (digits && v <= 0xFFFF) {
      out->isNumber = true;
      out->number = static_cast<WORD>(v);
      return true;
    }
  }
  for (const char* p = name; *p; ++p) out->text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return true;
}

using Key = std::tuple<HINSTANCE, ResourceKey, ResourceKey>;

struct Table {
  std::mutex mutex;
  std::map<Key, std::unique_ptr<ResourceInfo>> entries;
  std::set<const ResourceInfo*> known;
};

// Never destroyed: modules unregister their resources while the process exits, after this
// library's static objects may already be gone.
Table& Resources() {
  static Table* table = new Table;
  return *table;
}

bool IsLive(Table& t, HRSRC r) { return r && t.known.count(r) && r->live; }

}  // namespace

void RegisterModuleResource(HINSTANCE module, LPCSTR type, LPCSTR name, const void* data, DWORD size) {
  ResourceKey typeKey, nameKey;
  if (!MakeKey(type, &typeKey) || !MakeKey(name, &nameKey) || (!data && size > 0)) return;
  Table& t = Resources();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto& slot = t.entries[Key{module, typeKey, nameKey}];
  if (!slot) {
    slot = std::make_unique<ResourceInfo>();
    t.known.insert(slot.get());
  }
  slot->module = module;
  slot->data = data;
  slot->size = size;
  slot->live = true;
}

void UnregisterModuleResources(HINSTANCE module) {
  Table& t = Resources();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& [key, info] : t.entries)
    if (std::get<0>(key) == module) {
      info->live = false;
      info->data = nullptr;
      info->size = 0;
    }
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
  ResourceKey typeKey, nameKey;
  if (!MakeKey(type, &typeKey) || !MakeKey(name, &nameKey)) return nullptr;
  Table& t = Resources();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.entries.find(Key{module, typeKey, nameKey});
  if (it == t.entries.end() || !it->second->live) return nullptr;
  return it->second.get();
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  Table& t = Resources();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!IsLive(t, resource) || resource->module != module) return nullptr;
  return const_cast<void*>(resource->data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  Table& t = Resources();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!IsLive(t, resource) || resource->module != module) return 0;
  return resource->size;
}
