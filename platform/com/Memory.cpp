#include "platform/com/Memory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/Allocation.h"

LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }
LPVOID CoTaskMemRealloc(LPVOID block, SIZE_T size) { return std::realloc(block, size ? size : 1); }
void CoTaskMemFree(LPVOID block) { std::free(block); }

namespace {

// Blocks are limited to 4 GiB - 1 bytes, the largest size the platform's 32-bit block sizes and
// stream reads can address; a larger request fails like an exhausted allocator instead of asking
// the system for an absurd amount (a hostile seek followed by a write would otherwise do that).
constexpr SIZE_T MaxBlockSize = 0xFFFFFFFFu;

struct GlobalBlock {
  std::vector<BYTE> bytes;
  UINT locks = 0;
};

// Live handles, so that a stale or foreign handle is refused instead of dereferenced.
std::mutex& BlocksMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<GlobalBlock*>& Blocks() {
  static std::unordered_set<GlobalBlock*> blocks;
  return blocks;
}

GlobalBlock* Find(HGLOBAL handle) {
  auto* block = static_cast<GlobalBlock*>(handle);
  return Blocks().count(block) ? block : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT, SIZE_T size) {
  if (size > MaxBlockSize) return nullptr;
  auto* block = new (std::nothrow) GlobalBlock;
  if (!block) return nullptr;
  if (FAILED(TryAllocate([&] {
        block->bytes.resize(size);
        std::lock_guard lock(BlocksMutex());
        Blocks().insert(block);
      }))) {
    delete block;
    return nullptr;
  }
  return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, SIZE_T size, UINT) {
  std::lock_guard lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block || size > MaxBlockSize) return nullptr;
  if (FAILED(TryAllocate([&] { block->bytes.resize(size); }))) return nullptr;
  return block;
}

SIZE_T GlobalSize(HGLOBAL handle) {
  std::lock_guard lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  return block ? block->bytes.size() : 0;
}

LPVOID GlobalLock(HGLOBAL handle) {
  std::lock_guard lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block) return nullptr;
  ++block->locks;
  // An empty block still gives a usable, distinct address.
  return block->bytes.empty() ? static_cast<void*>(block) : block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
  std::lock_guard lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block || block->locks == 0) return FALSE;
  return --block->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
  if (!handle) return nullptr;
  std::lock_guard lock(BlocksMutex());
  GlobalBlock* block = Find(handle);
  if (!block) return handle;
  Blocks().erase(block);
  delete block;
  return nullptr;
}
