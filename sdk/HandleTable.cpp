#include "sdk/HandleTable.h"

#include <mutex>
#include <vector>

#include "sdk/EmbeddedControl.h"

namespace handles {
namespace {

static_assert(sizeof(std::uintptr_t) == 8, "a handle holds a slot number and a generation in 64 bits");

// A slot's generation grows each time it is reused, so an old handle to it stays dead.
struct Slot {
  std::unique_ptr<EmbeddedControl> control;
  std::thread::id owner;
  std::uint32_t generation = 0;
};

// More controls at once than any host needs; beyond it creation fails instead of growing.
constexpr std::size_t MaxSlots = 1 << 16;

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  std::vector<std::uint32_t> free;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: a handle may be used while the process ends
  return *table;
}

std::uintptr_t Encode(std::uint32_t index, std::uint32_t generation) {
  return (static_cast<std::uintptr_t>(index + 1) << 32) | generation;
}

Slot* SlotOf(Table& table, std::uintptr_t handle) {
  const std::uint64_t high = handle >> 32;
  const auto generation = static_cast<std::uint32_t>(handle);
  if (high == 0 || high > table.slots.size()) return nullptr;
  Slot& slot = table.slots[high - 1];
  return slot.control && slot.generation == generation ? &slot : nullptr;
}

}  // namespace

std::uintptr_t Add(std::unique_ptr<EmbeddedControl> control) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  std::uint32_t index;
  if (!table.free.empty()) {
    index = table.free.back();
    table.free.pop_back();
  } else {
    if (table.slots.size() >= MaxSlots) return 0;
    table.slots.emplace_back();
    index = static_cast<std::uint32_t>(table.slots.size() - 1);
  }
  Slot& slot = table.slots[index];
  // Generation 0 is never handed out, so no handle is ever null.
  if (++slot.generation == 0) slot.generation = 1;
  slot.control = std::move(control);
  slot.owner = std::this_thread::get_id();
  return Encode(index, slot.generation);
}

Lookup Find(std::uintptr_t handle, EmbeddedControl** control) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Slot* slot = SlotOf(table, handle);
  if (!slot) return Lookup::NoControl;
  if (slot->owner != std::this_thread::get_id()) return Lookup::WrongThread;
  // Only the owner uses or removes the control, so it stays valid after the lock is let go.
  *control = slot->control.get();
  return Lookup::Found;
}

std::unique_ptr<EmbeddedControl> Remove(std::uintptr_t handle) {
  Table& table = TheTable();
  std::lock_guard guard(table.lock);
  Slot* slot = SlotOf(table, handle);
  if (!slot || slot->owner != std::this_thread::get_id()) return nullptr;
  std::unique_ptr<EmbeddedControl> control = std::move(slot->control);
  table.free.push_back(static_cast<std::uint32_t>(slot - table.slots.data()));
  return control;
}

}  // namespace handles
