/*
 * One function-local static holds the path for the whole process: its first use probes the
 * processor, and forcing a path writes through the same reference.
 */
#include "engine/KernelPath.h"

namespace {

KernelPath& ActivePath() {
  static KernelPath path = KernelPathSupported(KernelPath::Avx2) ? KernelPath::Avx2 : KernelPath::Scalar;
  return path;
}

}  // namespace

bool KernelPathSupported(KernelPath path) {
  switch (path) {
    case KernelPath::Scalar:
      return true;
    case KernelPath::Avx2:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  // Reached only by values outside the enumeration, which therefore cannot be forced.
  return false;
}

KernelPath ActiveKernelPath() { return ActivePath(); }

bool SetActiveKernelPath(KernelPath path) {
  if (!KernelPathSupported(path)) return false;
  ActivePath() = path;
  return true;
}
