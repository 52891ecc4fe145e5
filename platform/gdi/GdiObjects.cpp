#include "platform/gdi/GdiObjects.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/Allocation.h"

namespace gdi {
namespace {

// A handle is (generation << 32) | (slot + 1); a slot's generation grows each time it is freed,
// so a deleted handle never names the slot's next object.
struct Slot {
  std::shared_ptr<Object> object;
  std::uint32_t generation = 1;
};

// Never destroyed: objects held by a module's statics are deleted while the process exits,
// after this library's static objects may already be gone.
std::mutex& TableMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::vector<Slot>& Slots() {
  static std::vector<Slot>* slots = new std::vector<Slot>;
  return *slots;
}
std::vector<std::uint32_t>& FreeSlots() {
  static std::vector<std::uint32_t> free;
  return free;
}

bool Decode(const void* handle, std::uint32_t* index, std::uint32_t* generation) {
  auto v = reinterpret_cast<std::uintptr_t>(handle);
  std::uint64_t raw = v;
  std::uint32_t low = static_cast<std::uint32_t>(raw & 0xFFFFFFFFu);
  if (low == 0) return false;
  *index = low - 1;
  *generation = static_cast<std::uint32_t>(raw >> 32);
  return true;
}

std::shared_ptr<Object> LookupLocked(const void* handle, std::uint32_t* indexOut = nullptr) {
  std::uint32_t index, generation;
  if (!Decode(handle, &index, &generation)) return nullptr;
  auto& slots = Slots();
  if (index >= slots.size() || slots[index].generation != generation) return nullptr;
  if (indexOut) *indexOut = index;
  return slots[index].object;
}

}  // namespace

Bitmap::~Bitmap() {
  if (!m_external) std::free(m_bits);
}

void Bitmap::UseExternal(std::uint32_t* bits) {
  m_bits = bits;
  m_external = true;
}

bool Bitmap::Allocate(std::size_t count) {
  // Small bitmaps are cleared at once; large ones on first use, unless that use fills them.
  constexpr std::size_t LazyClearPixels = std::size_t{1} << 16;
  if (count < LazyClearPixels) {
    m_bits = static_cast<std::uint32_t*>(std::calloc(count, 4));
  } else {
    m_bits = static_cast<std::uint32_t*>(std::malloc(count * 4));
    m_settled.store(false, std::memory_order_relaxed);
  }
  m_count = count;
  return m_bits != nullptr;
}

void Bitmap::Settle(bool clear) const {
  std::call_once(m_settle, [&] {
    if (clear) std::memset(m_bits, 0, m_count * 4);
    m_settled.store(true, std::memory_order_release);
  });
}

TableLock::TableLock() { TableMutex().lock(); }
TableLock::~TableLock() { TableMutex().unlock(); }

HGDIOBJ Register(std::shared_ptr<Object> object) {
  if (!object) return nullptr;
  std::lock_guard<std::mutex> lock(TableMutex());
  auto& slots = Slots();
  auto& free = FreeSlots();
  std::uint32_t index;
  if (!free.empty()) {
    index = free.back();
    free.pop_back();
  } else {
    if (slots.size() >= 0xFFFFFFF0u) return nullptr;
    if (FAILED(TryAllocate([&] { slots.emplace_back(); }))) return nullptr;
    index = static_cast<std::uint32_t>(slots.size() - 1);
  }
  slots[index].object = std::move(object);
  std::uint64_t raw = (static_cast<std::uint64_t>(slots[index].generation) << 32) | (index + 1u);
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(raw));
}

std::shared_ptr<Object> Lookup(const void* handle) {
  std::lock_guard<std::mutex> lock(TableMutex());
  return LookupLocked(handle);
}

namespace {
// Set once the thread's cache is destroyed at the thread's end. Trivially destructible, so it
// stays readable while later thread-end cleanups (a thread's windows and their surfaces going)
// still look surfaces up: those are served from the table, as a cache filled again then would
// never be emptied.
thread_local bool t_surfacesGone = false;

struct SurfaceCache {
  struct Entry {
    const void* handle = nullptr;
    std::shared_ptr<Surface> surface;
  };
  Entry entries[2];
  int recent = 0;  // the entry used last; a miss replaces the other one
  ~SurfaceCache() { t_surfacesGone = true; }
};
thread_local SurfaceCache t_surfaces;

std::shared_ptr<Surface> LookupSurfaceInTable(HDC dc) {
  std::lock_guard<std::mutex> lock(TableMutex());
  auto o = LookupLocked(dc);
  if (o && o->kind == Kind::Surface) return std::static_pointer_cast<Surface>(std::move(o));
  return nullptr;
}

// A miss: the locked lookup, kept out of line so that a hit stays a few instructions.
[[gnu::noinline]] SurfaceCache::Entry* CacheSurface(SurfaceCache& cache, HDC dc) {
  std::shared_ptr<Surface> surface = LookupSurfaceInTable(dc);
  if (!surface) return nullptr;
  const int slot = 1 - cache.recent;
  // The displaced entry is released only after the new one is in place; it is never the one
  // the current call obtained just before.
  std::shared_ptr<Surface> displaced = std::move(cache.entries[slot].surface);
  cache.entries[slot] = SurfaceCache::Entry{dc, std::move(surface)};
  cache.recent = slot;
  return &cache.entries[slot];
}

SurfaceCache::Entry* CachedEntry(HDC dc) {
  SurfaceCache& cache = t_surfaces;
  for (int i = 0; i < 2; ++i) {
    SurfaceCache::Entry& e = cache.entries[i];
    // The entry holds its surface alive; while the surface is not removed, the handle names it.
    if (e.handle == dc && e.surface && !e.surface->removed.load(std::memory_order_acquire)) {
      cache.recent = i;
      return &e;
    }
  }
  return CacheSurface(cache, dc);
}
}  // namespace

Surface* CachedSurface(HDC dc) {
  // The table's own reference keeps the surface while its handle is not deleted.
  if (t_surfacesGone) return LookupSurfaceInTable(dc).get();
  SurfaceCache::Entry* e = CachedEntry(dc);
  return e ? e->surface.get() : nullptr;
}

std::shared_ptr<Surface> LookupSurface(HDC dc) {
  if (t_surfacesGone) return LookupSurfaceInTable(dc);
  SurfaceCache::Entry* e = CachedEntry(dc);
  return e ? e->surface : nullptr;
}

bool IsRegisteredLocked(const void* handle) { return LookupLocked(handle) != nullptr; }

bool UnregisterLocked(const void* handle) {
  std::uint32_t index;
  auto object = LookupLocked(handle, &index);
  if (!object) return false;
  if (object->stock) return true;
  if (object->holders > 0) return false;
  auto& slot = Slots()[index];
  object->removed.store(true, std::memory_order_release);
  // Destroy outside our bookkeeping of the slot: the object may be the last owner of others,
  // which never call back into the table.
  std::shared_ptr<Object> doomed = std::move(slot.object);
  slot.generation = slot.generation == 0xFFFFFFFFu ? 1 : slot.generation + 1;
  FreeSlots().push_back(index);
  return true;
}

}  // namespace gdi
