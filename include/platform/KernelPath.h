// Which implementation of the numeric and pixel kernels runs: the one way the engine's transform
// and intake, the drawing layer's fills and the bars' copies pick processor features. Every path
// gives the same bits; the wider ones are only faster. The choice is made once from the
// processor's features and can be forced, so that tests compare the paths and benchmarks
// measure each.
#pragma once

enum class KernelPath {
  Scalar,  // plain loops, no vector instructions
  Sse2,    // 128-bit vectors (every x86-64 processor)
  Avx2,    // 256-bit vectors; implies Sse2
};

// Whether this processor can run the path.
bool KernelPathSupported(KernelPath path);
// The path in use: the widest supported one unless another was forced.
KernelPath ActiveKernelPath();
// Whether the active path includes the instructions of path (Avx2 includes Sse2).
bool KernelPathIncludes(KernelPath path);
// Forces a path; false (and no change) when the processor cannot run it. Meant for tests and
// benchmarks, before their work starts: kernels running meanwhile may take either path.
bool SetActiveKernelPath(KernelPath path);
