/*
 * Computes a fixed stereo signal from a frame counter, one pair of samples at a time. The tones
 * depend only on the time and the noise steps once per frame, so the samples are the same however
 * the reader splits its calls. A source runs forward once; a fresh one starts again.
 */
#include "tools/spectrel/DemoSignal.h"

#include <cmath>

namespace {

constexpr double TwoPi = 6.283185307179586;
constexpr double FullScale = 32767.0;

// Decibels to an amplitude factor: -20 gives 0.1, -6 about 0.501.
double Gain(double db) { return std::pow(10.0, db / 20.0); }

class DemoSource : public AudioSource {
 public:
  int Rate() const override { return DemoRate; }
  int Channels() const override { return 2; }
  long long Frames() const override { return static_cast<long long>(DemoSeconds * DemoRate); }

  long long Read(std::int16_t* out, long long frames, std::string*) override {
    const long long total = static_cast<long long>(DemoSeconds * DemoRate);
    long long got = 0;
    // Gives fewer frames than asked at the end, and 0 once all 176400 are out.
    for (; got < frames && m_frame < total; ++got, ++m_frame) {
      const double t = static_cast<double>(m_frame) / DemoRate;
      // Sweep phase: the integral of 50 · (15000 / 50)^(t / T).
      const double growth = std::log(15000.0 / 50.0) / DemoSeconds;
      const double sweepPhase = TwoPi * 50.0 * (std::exp(growth * t) - 1.0) / growth;
      const double left = Gain(-6) * std::sin(TwoPi * 440.0 * t) + Gain(-24) * std::sin(TwoPi * 880.0 * t) +
                          Gain(-18) * std::sin(sweepPhase);
      const double right =
          Gain(-12) * std::sin(TwoPi * 1000.0 * t) + Gain(-20) * std::sin(TwoPi * 660.0 * t) + Gain(-40) * Noise();
      out[2 * got] = Quantise(left);
      out[2 * got + 1] = Quantise(right);
    }
    return got;
  }

 private:
  // Uniform noise in −1 … 1 from a linear congruential generator, for the same floor every run.
  double Noise() {
    // Unsigned arithmetic wraps at 32 bits. The top 24 bits, 0 to 16777215, divide to just under 2
    // at most.
    m_noise = m_noise * 1664525u + 1013904223u;
    return static_cast<double>(m_noise >> 8) / 8388608.0 - 1.0;
  }
  static std::int16_t Quantise(double x) {
    // Clamping matters only if the levels are raised: the left ones add up to about 0.69 of full
    // scale.
    double v = std::lround(x * FullScale);
    return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
  }

  long long m_frame = 0;
  std::uint32_t m_noise = 12345u;
};

}  // namespace

std::unique_ptr<AudioSource> OpenDemoSignal() { return std::make_unique<DemoSource>(); }
