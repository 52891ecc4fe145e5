// Replaces operator new and delete for a whole test binary, so that a test can count or refuse
// allocations made anywhere, the platform library included. Every form allocates through
// TestAllocate, which the including source defines; a null result is an allocation that fails
// (std::bad_alloc, or null for the nothrow forms). Memory goes back with std::free. The
// definitions are not inline: include this header from one source of a binary only.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

void* TestAllocate(std::size_t size, std::size_t alignment);

namespace replaced_new {

// A block from malloc, or aligned_alloc for an alignment beyond malloc's.
inline void* Allocate(std::size_t size, std::size_t alignment) {
  size = size ? size : 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

inline void* OrThrow(void* p) {
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace replaced_new

// The replacements pair malloc with free themselves; the compiler cannot see that across the
// inlined standard library.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return replaced_new::OrThrow(TestAllocate(size, 0)); }
void* operator new[](std::size_t size) { return replaced_new::OrThrow(TestAllocate(size, 0)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return TestAllocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return TestAllocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return replaced_new::OrThrow(TestAllocate(size, static_cast<std::size_t>(a)));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return replaced_new::OrThrow(TestAllocate(size, static_cast<std::size_t>(a)));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return TestAllocate(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return TestAllocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
