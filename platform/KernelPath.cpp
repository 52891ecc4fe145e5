/*
 * Keeps one process-wide kernel path, set on first use to the widest supported and replaced only
 * by another supported one.
 */
#include "platform/KernelPath.h"

#include <atomic>

namespace {

KernelPath WidestSupported() {
  if (KernelPathSupported(KernelPath::Avx2)) return KernelPath::Avx2;
  if (KernelPathSupported(KernelPath::Sse2)) return KernelPath::Sse2;
  return KernelPath::Scalar;
}

// Read by every kernel on every thread; atomic so that a forced change is a defined write.
std::atomic<KernelPath>& ActivePath() {
  static std::atomic<KernelPath> path{WidestSupported()};
  return path;
}

}  // namespace

bool KernelPathSupported(KernelPath path) {
  switch (path) {
    case KernelPath::Scalar:
      return true;
    // Fixed by the build's target, whereas AVX2 is asked of the running processor.
    case KernelPath::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case KernelPath::Avx2:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

KernelPath ActiveKernelPath() { return ActivePath().load(std::memory_order_relaxed); }

// Compares enumerator values, so they must ascend from narrowest to widest.
bool KernelPathIncludes(KernelPath path) {
  return static_cast<int>(ActiveKernelPath()) >= static_cast<int>(path);
}

bool SetActiveKernelPath(KernelPath path) {
  if (!KernelPathSupported(path)) return false;
  // Relaxed order suffices because no other data is published along with the path.
  ActivePath().store(path, std::memory_order_relaxed);
  return true;
}
