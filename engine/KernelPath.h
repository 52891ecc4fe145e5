// Which implementation of the numeric kernels runs. Every path gives the same bits; the wider ones
// are only faster. The choice is made once from the processor's features and can be forced, so
// that tests compare the paths and benchmarks measure each.
#pragma once

enum class KernelPath {
  Scalar,
  Avx2,
};

// Whether this processor can run the path.
bool KernelPathSupported(KernelPath path);
// The path in use: the widest supported one unless another was forced.
KernelPath ActiveKernelPath();
// Forces a path; false (and no change) when the processor cannot run it. Not thread-safe: meant
// for tests and benchmarks before they start work.
bool SetActiveKernelPath(KernelPath path);
