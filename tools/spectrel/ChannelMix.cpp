#include "tools/spectrel/ChannelMix.h"

#include <cmath>

namespace {

constexpr double FullScale = 32767.0;     // a floating-point 1.0
constexpr double MinusThreeDb = 0.70710678118654752;  // √½

}  // namespace

std::vector<Speaker> UsualSpeakers(int count) {
  using S = Speaker;
  std::vector<Speaker> speakers;
  switch (count) {
    case 1: speakers = {S::Centre}; break;
    case 2: speakers = {S::FrontLeft, S::FrontRight}; break;
    case 3: speakers = {S::FrontLeft, S::FrontRight, S::Centre}; break;
    case 4: speakers = {S::FrontLeft, S::FrontRight, S::LeftSide, S::RightSide}; break;
    case 5: speakers = {S::FrontLeft, S::FrontRight, S::Centre, S::LeftSide, S::RightSide}; break;
    case 6: speakers = {S::FrontLeft, S::FrontRight, S::Centre, S::LowFrequency, S::LeftSide, S::RightSide}; break;
    case 7:
      speakers = {S::FrontLeft, S::FrontRight, S::Centre, S::LowFrequency, S::Centre, S::LeftSide, S::RightSide};
      break;
    default:
      speakers = {S::FrontLeft, S::FrontRight, S::Centre,   S::LowFrequency,
                  S::LeftSide,  S::RightSide,  S::LeftSide, S::RightSide};
      break;
  }
  speakers.resize(count > 0 ? static_cast<std::size_t>(count) : 0, S::Unassigned);
  return speakers;
}

ChannelMix::ChannelMix(int inputChannels, std::vector<Speaker> speakers)
    : m_inputChannels(inputChannels < 1 ? 1 : inputChannels), m_speakers(std::move(speakers)) {
  // Places that say nothing (none given, or none known, as in ambisonics) are the usual ones.
  bool placed = m_speakers.size() == static_cast<std::size_t>(m_inputChannels);
  if (placed) {
    placed = false;
    for (Speaker s : m_speakers) placed = placed || s != Speaker::Unassigned;
  }
  if (!placed) m_speakers = UsualSpeakers(m_inputChannels);
  m_toLeft.assign(m_speakers.size(), 0.0);
  m_toRight.assign(m_speakers.size(), 0.0);
  if (m_inputChannels <= 2) {
    m_toLeft[0] = 1.0;
    if (m_inputChannels == 2) m_toRight[1] = 1.0;
    return;
  }
  for (std::size_t c = 0; c < m_speakers.size(); ++c) {
    switch (m_speakers[c]) {
      case Speaker::FrontLeft: m_toLeft[c] = 1.0; break;
      case Speaker::FrontRight: m_toRight[c] = 1.0; break;
      case Speaker::LeftSide: m_toLeft[c] = MinusThreeDb; break;
      case Speaker::RightSide: m_toRight[c] = MinusThreeDb; break;
      case Speaker::Centre: m_toLeft[c] = m_toRight[c] = MinusThreeDb; break;
      case Speaker::LowFrequency:
      case Speaker::Unassigned: break;
    }
  }
}

std::string ChannelMix::Description() const {
  int lowFrequency = 0, unassigned = 0;
  for (Speaker s : m_speakers) {
    lowFrequency += s == Speaker::LowFrequency;
    unassigned += s == Speaker::Unassigned;
  }
  std::string text = std::to_string(m_inputChannels) + " channels mixed down to stereo (centre and surrounds at -3 dB";
  if (lowFrequency > 0) text += ", LFE dropped";
  if (unassigned > 0) text += ", " + std::to_string(unassigned) + " of no known place dropped";
  return text + ")";
}

std::string ChannelMix::ClippedDescription() const {
  if (m_clipped == 0) return "";
  return std::to_string(m_clipped) + (m_clipped == 1 ? " sample beyond full scale was" : " samples beyond full scale were") +
         " clipped";
}

std::int16_t ChannelMix::Clip(double sixteenBit) {
  if (std::isnan(sixteenBit)) {
    ++m_clipped;
    return 0;
  }
  const double rounded = std::nearbyint(sixteenBit);
  if (rounded > 32767.0) {
    ++m_clipped;
    return 32767;
  }
  if (rounded < -32768.0) {
    ++m_clipped;
    return -32768;
  }
  return static_cast<std::int16_t>(rounded);
}

void ChannelMix::Mix(const float* in, long long frames, std::int16_t* out) {
  const std::size_t n = m_speakers.size();
  const int outputs = OutputChannels();
  for (long long f = 0; f < frames; ++f, in += n, out += outputs) {
    if (outputs == 1) {
      out[0] = Clip(static_cast<double>(in[0]) * FullScale);
      continue;
    }
    double left = 0, right = 0;
    // Only the shares that are there are added: a NaN is heard (and counted) where its
    // channel goes, not in the other side or from a dropped channel.
    for (std::size_t c = 0; c < n; ++c) {
      if (m_toLeft[c] != 0) left += m_toLeft[c] * static_cast<double>(in[c]);
      if (m_toRight[c] != 0) right += m_toRight[c] * static_cast<double>(in[c]);
    }
    out[0] = Clip(left * FullScale);
    out[1] = Clip(right * FullScale);
  }
}

void ChannelMix::Mix(const std::int16_t* in, long long frames, std::int16_t* out) {
  const std::size_t n = m_speakers.size();
  if (n <= 2) {
    for (long long i = 0; i < frames * static_cast<long long>(n); ++i) out[i] = in[i];
    return;
  }
  for (long long f = 0; f < frames; ++f, in += n, out += 2) {
    double left = 0, right = 0;
    for (std::size_t c = 0; c < n; ++c) {
      left += m_toLeft[c] * in[c];
      right += m_toRight[c] * in[c];
    }
    out[0] = Clip(left);
    out[1] = Clip(right);
  }
}
