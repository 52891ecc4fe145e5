#include "tools/spectrel/FrameMemory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

// Below this a frame is small enough for the ordinary allocator's pages to cost nothing much.
constexpr std::size_t HugePage = std::size_t{2} << 20;

}  // namespace

FrameMemory::~FrameMemory() { Release(); }

void FrameMemory::Release() {
  if (m_data && m_mapped) munmap(m_data, m_mapped);
  else std::free(m_data);
  m_data = nullptr;
  m_size = m_mapped = 0;
}

bool FrameMemory::Resize(std::size_t size) {
  if (m_data && size == m_size) return true;
  Release();
  if (size == 0) return true;
  if (size < HugePage) {
    m_data = std::calloc(size, 1);
    m_size = m_data ? size : 0;
    return m_data != nullptr;
  }
  const std::size_t mapped = (size + HugePage - 1) / HugePage * HugePage;
  void* data = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return false;
  // Advice only: without huge pages the memory works the same.
  madvise(data, mapped, MADV_HUGEPAGE);
  m_data = data;
  m_size = size;
  m_mapped = mapped;
  return true;
}
