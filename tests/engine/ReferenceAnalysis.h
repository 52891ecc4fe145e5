// A plain, step-by-step rendering of the analysis for comparison: the transform computes its
// sines and cosines for every index of every stage and walks the stages in their textbook
// order, the window weights are computed per element, the levels bin by bin. The engine's tables
// and wide paths must give exactly these bits.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace reference {

inline float Round(double x) { return static_cast<float>(x); }

inline void SumDiff(std::vector<float>& v, std::size_t p, std::size_t q) {
  float t = Round(static_cast<double>(v[p]) + static_cast<double>(v[q]));
  v[p] = t;
  v[q] = Round(static_cast<double>(t) - 2.0 * static_cast<double>(v[q]));
}

inline void Rotate(std::vector<float>& v, std::size_t p, std::size_t q, float a, float b) {
  double c = v[p], d = v[q];
  v[p] = Round(static_cast<double>(a) * c + static_cast<double>(b) * d);
  v[q] = Round(static_cast<double>(b) * c - static_cast<double>(a) * d);
}

inline void Hartley(std::vector<float>& v) {
  const std::size_t n = v.size();
  std::size_t r = 0;
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t m = n / 2;
    for (;;) {
      r ^= m;
      if (r & m) break;
      m /= 2;
    }
    if (i > r) std::swap(v[i], v[r]);
  }
  for (std::size_t l = 4; l <= n; l *= 4) {
    std::size_t l1 = l >> 3, l2 = l / 4, l3 = l / 2, l4 = l3 + l2;
    for (std::size_t f = 0; f < n; f += l) {
      std::size_t g = f + l1;
      SumDiff(v, f, f + l2);
      SumDiff(v, f + l3, f + l4);
      SumDiff(v, f, f + l3);
      SumDiff(v, f + l2, f + l4);
      if (l > 4) {
        SumDiff(v, g, g + l2);
        v[g + l3] = Round(static_cast<double>(v[g + l3]) * 1.4142135623730951);
        v[g + l4] = Round(static_cast<double>(v[g + l4]) * 1.4142135623730951);
        SumDiff(v, g, g + l3);
        SumDiff(v, g + l2, g + l4);
      }
    }
    for (std::size_t i = 1; i < l1; ++i) {
      std::size_t t = ((n * i) / 4) / l2;
      double theta = static_cast<double>(2 * t) * 3.141592653589793 / static_cast<double>(n);
      float c1 = Round(std::cos(theta)), s1 = Round(std::sin(theta));
      float c2 = Round(static_cast<double>(c1) * c1 - static_cast<double>(s1) * s1);
      float s2 = Round(2.0 * c1 * s1);
      for (std::size_t b = 0; b + i < n; b += l) {
        std::size_t f = b + i, g = b + l2 - i;
        Rotate(v, f + l2, g + l2, c2, s2);
        SumDiff(v, f, f + l2);
        SumDiff(v, g, g + l2);
        Rotate(v, f + l4, g + l4, c2, s2);
        SumDiff(v, f + l3, f + l4);
        SumDiff(v, g + l3, g + l4);
        Rotate(v, f + l3, g + l4, c1, s1);
        SumDiff(v, f, f + l3);
        SumDiff(v, g + l2, g + l4);
        Rotate(v, g + l3, f + l4, s1, c1);
        SumDiff(v, f + l2, f + l4);
        SumDiff(v, g, g + l3);
      }
    }
  }
}

// Weighs the block in place by window type 1 … 4; other types leave it alone.
inline void Window(std::vector<float>& v, int type) {
  const std::size_t n = v.size();
  const float nf = static_cast<float>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    double w;
    if (type == 1) {
      w = 1 - ((2 * x - nf) / nf) * ((2 * x - nf) / nf);
    } else if (type == 2) {
      if (i == n / 2) continue;
      w = i < n / 2 ? (x - nf / 2) * 2 / nf + 1 : 1 - (x - nf / 2) * 2 / nf;
    } else if (type == 3 || type == 4) {
      float c = Round(std::cos((x - nf / 2) * 6.283185307179586 / nf));
      w = type == 3 ? c * 0.5 + 0.5 : c * static_cast<double>(0.46f) + static_cast<double>(0.54f);
    } else {
      return;
    }
    v[i] = Round(v[i] * w);
  }
}

// The block extended to N elements: the samples, then a ramp from the last one toward 0.
inline std::vector<float> Extend(const std::vector<std::int16_t>& samples, std::size_t n) {
  std::vector<float> v(n);
  std::size_t count = samples.size() < n ? samples.size() : n;
  for (std::size_t i = 0; i < count; ++i) v[i] = samples[i];
  if (count < n) {
    int last = samples[count - 1];
    for (std::size_t i = count; i < n; ++i) {
      v[i] = Round(static_cast<double>(static_cast<int>(n - i) * last) / static_cast<double>(n - count));
    }
  }
  return v;
}

// Window, transform and levels of an extended block.
inline std::vector<float> AnalyseExtended(std::vector<float> v, int window) {
  const std::size_t n = v.size();
  Window(v, window);
  Hartley(v);
  for (std::size_t k = 1; k < n / 2; ++k) {
    float a = v[k], b = v[n - k];
    float re = Round((static_cast<double>(a) + b) / static_cast<double>(n));
    float im = Round((static_cast<double>(a) - b) / static_cast<double>(n));
    float p = Round(static_cast<double>(im) * im + static_cast<double>(re) * re);
    if (p == 0) {
      v[k] = -200;
      continue;
    }
    float s = Round(std::sqrt(static_cast<double>(p)));
    float q = Round(s / 32767.0);
    v[k] = Round(20.0 * Round(std::log10(static_cast<double>(q))));
  }
  return v;
}

// The whole analysis of one channel: samples (at most N are used) in, the buffer's content out.
inline std::vector<float> AnalyseChannel(const std::vector<std::int16_t>& samples, std::size_t n, int window) {
  return AnalyseExtended(Extend(samples, n), window);
}

}  // namespace reference
