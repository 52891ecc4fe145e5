// The control driven through the C API the way the element should drive it, for what spectrel
// render cannot show: the same audio, the same frame moments, a change at a chosen frame.
#pragma once

#include <string>
#include <vector>

#include "spectrel.h"

class ReferenceControl {
 public:
  ReferenceControl(int width, int height, int rate, int channels) : m_width(width), m_height(height) {
    spectrel_create(width, height, nullptr, &m_control);
    spectrel_set_format(m_control, rate, channels);
  }
  ~ReferenceControl() { spectrel_destroy(m_control); }
  ReferenceControl(const ReferenceControl&) = delete;
  ReferenceControl& operator=(const ReferenceControl&) = delete;

  spectrel* Get() const { return m_control; }
  void Push(const std::vector<std::int16_t>& samples, int channels) {
    spectrel_push_s16(m_control, samples.data(), samples.size() / channels);
  }
  void End() { spectrel_end_audio(m_control, 0); }
  // Moves to frame j at fps frames a second.
  bool At(long long frame, int fps) { return spectrel_advance(m_control, frame, fps) == SPECTREL_OK; }
  // The picture now, as packed RGB.
  std::string Rgb() {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(m_width) * m_height * 4);
    spectrel_draw(m_control, pixels.data(), m_width, m_height, static_cast<std::size_t>(m_width) * 4,
                  SPECTREL_PIXELS_RGBX);
    std::string rgb;
    for (std::size_t i = 0; i < pixels.size(); i += 4) rgb.append(reinterpret_cast<const char*>(&pixels[i]), 3);
    return rgb;
  }
  std::vector<float> Shown(int channel) {
    int size = 0;
    spectrel_get_analysis_size(m_control, &size);
    std::vector<float> levels(static_cast<std::size_t>(size / 2));
    std::size_t count = 0;
    if (spectrel_levels(m_control, channel, SPECTREL_LEVELS_SHOWN, levels.data(), levels.size(), &count) != SPECTREL_OK)
      return {};
    levels.resize(count);
    return levels;
  }

 private:
  spectrel* m_control = nullptr;
  int m_width, m_height;
};
