#include "engine/HartleyTransform.h"

#include <cmath>
#include <new>
#include <utility>

#include "engine/HartleyKernels.h"
#include "platform/Allocation.h"
#include "platform/KernelPath.h"

namespace {

constexpr double Pi = 3.141592653589793;

}  // namespace

std::unique_ptr<HartleyTransform> HartleyTransform::Create(int n) {
  std::unique_ptr<HartleyTransform> t(new (std::nothrow) HartleyTransform);
  if (!t) return nullptr;
  t->m_size = n;
  if (FAILED(TryAllocate([&] { t->BuildTables(); }))) return nullptr;
  return t;
}

void HartleyTransform::BuildTables() {
  const int n = m_size;
  // The counter r steps through the bit-reversed values of 1, 2, 3, …; the exchanges are
  // recorded in the order the permutation makes them.
  std::uint32_t r = 0;
  for (std::uint32_t i = 1; i < static_cast<std::uint32_t>(n); ++i) {
    std::uint32_t m = static_cast<std::uint32_t>(n) / 2;
    for (;;) {
      r ^= m;
      if ((r & m) != 0 || m <= 1) break;
      m >>= 1;
    }
    if (i > r) {
      m_swaps.push_back(i);
      m_swaps.push_back(r);
    }
  }

  // Eight spare entries per stage let a block of eight indices read past the stage's last one.
  std::size_t twiddleCount = 0;
  for (int l = 4; l <= n; l *= 4) twiddleCount += 4 * (static_cast<std::size_t>(l >> 3) + 8);
  m_twiddleStore.assign(twiddleCount, 0.0f);
  m_wideTwiddleStore.assign(twiddleCount, 0.0);
  float* store = m_twiddleStore.data();
  double* wide = m_wideTwiddleStore.data();
  for (int l = 4; l <= n; l *= 4) {
    int l1 = l >> 3, l2 = l >> 2;
    const int stride = l1 + 8;
    float* c1s = store;
    float* s1s = store + stride;
    float* c2s = store + 2 * stride;
    float* s2s = store + 3 * stride;
    for (int i = 1; i < l1; ++i) {
      // t equals N i / L, so the angle is 2 pi i / L.
      long angleIndex = (static_cast<long>(n) * i / 4) / l2;
      double theta = static_cast<double>(2 * angleIndex) * Pi / static_cast<double>(n);
      float c1 = static_cast<float>(std::cos(theta));
      float s1 = static_cast<float>(std::sin(theta));
      c1s[i] = c1;
      s1s[i] = s1;
      c2s[i] = static_cast<float>(static_cast<double>(c1) * c1 - static_cast<double>(s1) * s1);
      s2s[i] = static_cast<float>(2.0 * c1 * s1);
    }
    for (int k = 0; k < 4 * stride; ++k) wide[k] = store[k];
    m_stages.push_back(StageTwiddles{l, c1s, s1s, c2s, s2s, wide, wide + stride, wide + 2 * stride, wide + 3 * stride});
    store += 4 * stride;
    wide += 4 * stride;
  }
  if (n >= 1024) m_scratch.assign(static_cast<std::size_t>(n), 0.0f);
}

void HartleyTransform::Transform(float* values, const double* weights) const {
  if (ActiveKernelPath() == KernelPath::Avx2) {
    TransformAvx2(values, weights);
  } else {
    TransformScalar(values, weights);
  }
}

void HartleyTransform::BitReverse(float* values) const {
  for (std::size_t k = 0; k < m_swaps.size(); k += 2) std::swap(values[m_swaps[k]], values[m_swaps[k + 1]]);
}

void HartleyTransform::TransformAvx2(float* v, const double* weights) const {
  const std::size_t n = static_cast<std::size_t>(m_size);
  if (m_size >= 1024) {
    // The first pass cannot permute in place, so it writes to the scratch array and the next
    // stage brings the values back.
    hartley::FirstStagesAvx2(v, weights, m_scratch.data(), n, &m_stages[1], &m_stages[2]);
    hartley::StageApartAvx2(m_scratch.data(), v, n, m_stages[3]);
    hartley::RunStagesAvx2(v, n, m_stages.data() + 4, m_stages.size() - 4);
    return;
  }
  if (weights) hartley::WeightAvx2(v, weights, v, n);
  if (m_size >= 64) {
    hartley::BitReverseAvx2(v, static_cast<std::size_t>(m_size));
  } else {
    BitReverse(v);
  }
  hartley::RunStagesAvx2(v, static_cast<std::size_t>(m_size), m_stages.data(), m_stages.size());
}

void HartleyTransform::TransformScalar(float* v, const double* weights) const {
  const std::size_t n = static_cast<std::size_t>(m_size);
  if (weights) {
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>(static_cast<double>(v[i]) * weights[i]);
  }
  BitReverse(v);
  for (const StageTwiddles& stage : m_stages) {
    const std::size_t l = static_cast<std::size_t>(stage.length);
    const std::size_t l1 = l >> 3;
    // Groups and indices of a stage touch disjoint elements, so each group is finished before
    // the next one starts; the order changes no result.
    for (std::size_t b = 0; b < n; b += l) {
      hartley::GroupStep(v, b, l);
      for (std::size_t i = 1; i < l1; ++i) {
        hartley::IndexStep(v, b, i, l, stage.c1[i], stage.s1[i], stage.c2[i], stage.s2[i]);
      }
    }
  }
}
