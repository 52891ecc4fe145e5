// Memory for a frame's pixels or bytes: megabytes that live for a whole sequence and are written
// whole for every frame. Taken from the kernel directly, zero until first written, and marked
// for huge pages where the kernel offers them on request, so that a frame of 1920 × 1080 costs a
// few page faults and TLB entries instead of two thousand of each.
#pragma once

#include <cstddef>

class FrameMemory {
 public:
  FrameMemory() = default;
  ~FrameMemory();
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;

  // Room for size bytes (the old contents go unless the size stays); false when the kernel
  // refuses it (nothing is held then).
  bool Resize(std::size_t size);
  void* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }

 private:
  void Release();

  void* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_mapped = 0;
};
