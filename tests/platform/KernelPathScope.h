// Forces a kernel path for the length of a test and restores the processor's own afterwards.
#pragma once

#include <vector>

#include "platform/KernelPath.h"

class KernelPathScope {
 public:
  explicit KernelPathScope(KernelPath path) : m_saved(ActiveKernelPath()), m_ok(SetActiveKernelPath(path)) {}
  ~KernelPathScope() { SetActiveKernelPath(m_saved); }
  KernelPathScope(const KernelPathScope&) = delete;
  KernelPathScope& operator=(const KernelPathScope&) = delete;
  bool Ok() const { return m_ok; }

 private:
  KernelPath m_saved;
  bool m_ok;
};

// Every path this processor can run, the scalar one first.
inline std::vector<KernelPath> SupportedKernelPaths() {
  std::vector<KernelPath> paths;
  for (KernelPath path : {KernelPath::Scalar, KernelPath::Sse2, KernelPath::Avx2})
    if (KernelPathSupported(path)) paths.push_back(path);
  return paths;
}
