#include "platform/gdi/GdiObjects.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace gdi {
namespace {

// A handle is (generation << 32) | (slot + 1); a slot's generation grows each time it is freed,
// so a deleted handle never names the slot's next object.
struct Slot {
  std::shared_ptr<Object> object;
  std::uint32_t generation = 1;
};

std::mutex& TableMutex() {
  static std::mutex m;
  return m;
}
std::vector<Slot>& Slots() {
  static std::vector<Slot> slots;
  return slots;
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

Bitmap::~Bitmap() { std::free(bits); }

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
    try {
      slots.emplace_back();
    } catch (...) {
      return nullptr;
    }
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

bool IsRegisteredLocked(const void* handle) { return LookupLocked(handle) != nullptr; }

bool UnregisterLocked(const void* handle) {
  std::uint32_t index;
  auto object = LookupLocked(handle, &index);
  if (!object) return false;
  if (object->stock) return true;
  if (object->holders > 0) return false;
  auto& slot = Slots()[index];
  // Destroy outside our bookkeeping of the slot: the object may be the last owner of others,
  // which never call back into the table.
  std::shared_ptr<Object> doomed = std::move(slot.object);
  slot.generation = slot.generation == 0xFFFFFFFFu ? 1 : slot.generation + 1;
  FreeSlots().push_back(index);
  return true;
}

}  // namespace gdi
