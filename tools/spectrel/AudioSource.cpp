#include "tools/spectrel/AudioSource.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

namespace {

class RawSource : public AudioSource {
 public:
  RawSource(int rate, int channels, std::vector<unsigned char> taken)
      : m_rate(rate), m_channels(channels), m_taken(std::move(taken)) {}
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(m_channels);
    m_bytes.resize(static_cast<std::size_t>(frames) * frameBytes);
    // The bytes taken to recognise the stream come first.
    const std::size_t first = std::min(m_taken.size() - m_takenAt, m_bytes.size());
    if (first > 0) std::memcpy(m_bytes.data(), m_taken.data() + m_takenAt, first);
    m_takenAt += first;
    std::size_t got = first + std::fread(m_bytes.data() + first, 1, m_bytes.size() - first, stdin);
    if (got < m_bytes.size() && std::ferror(stdin)) {
      *error = std::string("standard input: cannot read: ") + std::strerror(errno);
      return -1;
    }
    const std::size_t whole = got / frameBytes;
    for (std::size_t i = 0; i < whole * m_channels; ++i) {
      out[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(m_bytes[2 * i] | (m_bytes[2 * i + 1] << 8)));
    }
    return static_cast<long long>(whole);
  }

 private:
  int m_rate;
  int m_channels;
  std::vector<unsigned char> m_taken;
  std::size_t m_takenAt = 0;
  std::vector<unsigned char> m_bytes;
};

class FirstFramesOf : public AudioSource {
 public:
  FirstFramesOf(std::unique_ptr<AudioSource> source, long long frames)
      : m_source(std::move(source)), m_frames(frames), m_left(frames) {}
  int Rate() const override { return m_source->Rate(); }
  int Channels() const override { return m_source->Channels(); }
  long long Frames() const override { return m_frames; }
  void Interrupt() override { m_source->Interrupt(); }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    if (m_left == 0) return 0;
    const long long got = m_source->Read(out, std::min(frames, m_left), error);
    if (got > 0) m_left -= got;
    return got;
  }

 private:
  std::unique_ptr<AudioSource> m_source;
  long long m_frames;
  long long m_left;
};

class MonoMix : public AudioSource {
 public:
  explicit MonoMix(std::unique_ptr<AudioSource> stereo) : m_stereo(std::move(stereo)) {}
  int Rate() const override { return m_stereo->Rate(); }
  int Channels() const override { return 1; }
  long long Frames() const override { return m_stereo->Frames(); }
  void Interrupt() override { m_stereo->Interrupt(); }
  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    m_pairs.resize(static_cast<std::size_t>(2 * frames));
    long long got = m_stereo->Read(m_pairs.data(), frames, error);
    for (long long f = 0; f < got; ++f) {
      out[f] = static_cast<std::int16_t>((m_pairs[2 * f] + m_pairs[2 * f + 1]) / 2);
    }
    return got;
  }

 private:
  std::unique_ptr<AudioSource> m_stereo;
  std::vector<std::int16_t> m_pairs;
};

}  // namespace

std::unique_ptr<AudioSource> OpenRawInput(int rate, int channels, std::vector<unsigned char> taken) {
  return std::make_unique<RawSource>(rate, channels, std::move(taken));
}

void NoteAboutInput(const std::string& key, const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> said;
  std::lock_guard lock(mutex);
  if (!said.insert(key).second) return;
  std::fprintf(stderr, "spectrel: %s\n", text.c_str());
}

std::unique_ptr<AudioSource> FirstFrames(std::unique_ptr<AudioSource> source, long long frames) {
  return std::make_unique<FirstFramesOf>(std::move(source), frames);
}

std::unique_ptr<AudioSource> MixToMono(std::unique_ptr<AudioSource> stereo) {
  return std::make_unique<MonoMix>(std::move(stereo));
}
