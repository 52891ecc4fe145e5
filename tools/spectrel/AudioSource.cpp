#include "tools/spectrel/AudioSource.h"

#include <sndfile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long long ChunkFrames = 4096;
constexpr int MaxFileChannels = 1024;  // as many as libsndfile itself reads

class SoundFileSource : public AudioSource {
 public:
  SoundFileSource(SNDFILE* file, const SF_INFO& info, std::string path)
      : m_file(file),
        m_rate(info.samplerate),
        m_fileChannels(info.channels),
        // A length no input can have is a header that cannot be trusted: unknown.
        m_frames(info.frames >= 0 && info.frames <= MaxTimelineFrames ? info.frames : -1),
        m_path(std::move(path)) {}
  ~SoundFileSource() override { sf_close(m_file); }
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_fileChannels >= 2 ? 2 : 1; }
  long long Frames() const override { return m_frames; }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    if (m_fileChannels <= 2) return Checked(sf_readf_short(m_file, out, frames), error);
    long long done = 0;
    m_scratch.resize(static_cast<std::size_t>(ChunkFrames * m_fileChannels));
    while (done < frames) {
      long long want = frames - done < ChunkFrames ? frames - done : ChunkFrames;
      long long got = Checked(sf_readf_short(m_file, m_scratch.data(), want), error);
      if (got < 0) return -1;
      for (long long f = 0; f < got; ++f) {
        out[2 * (done + f)] = m_scratch[static_cast<std::size_t>(f * m_fileChannels)];
        out[2 * (done + f) + 1] = m_scratch[static_cast<std::size_t>(f * m_fileChannels + 1)];
      }
      done += got;
      if (got < want) break;
    }
    return done;
  }

 private:
  long long Checked(sf_count_t got, std::string* error) {
    if (sf_error(m_file) != SF_ERR_NO_ERROR) {
      *error = m_path + ": cannot read: " + sf_strerror(m_file);
      return -1;
    }
    return got;
  }

  SNDFILE* m_file;
  int m_rate;
  int m_fileChannels;
  long long m_frames;
  std::string m_path;
  std::vector<std::int16_t> m_scratch;
};

class RawSource : public AudioSource {
 public:
  RawSource(int rate, int channels) : m_rate(rate), m_channels(channels) {}
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_channels; }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    const std::size_t frameBytes = 2 * static_cast<std::size_t>(m_channels);
    m_bytes.resize(static_cast<std::size_t>(frames) * frameBytes);
    std::size_t got = std::fread(m_bytes.data(), 1, m_bytes.size(), stdin);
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
  std::vector<unsigned char> m_bytes;
};

class MonoMix : public AudioSource {
 public:
  explicit MonoMix(std::unique_ptr<AudioSource> stereo) : m_stereo(std::move(stereo)) {}
  int Rate() const override { return m_stereo->Rate(); }
  int Channels() const override { return 1; }
  long long Frames() const override { return m_stereo->Frames(); }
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

std::unique_ptr<AudioSource> OpenSoundFile(const std::string& path, std::string* error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    *error = path + ": cannot open: " + sf_strerror(nullptr);
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.channels > MaxFileChannels) {
    sf_close(file);
    *error = path + ": has no usable channels or sample rate";
    return nullptr;
  }
  return std::make_unique<SoundFileSource>(file, info, path);
}

std::unique_ptr<AudioSource> OpenRawInput(int rate, int channels) { return std::make_unique<RawSource>(rate, channels); }

std::unique_ptr<AudioSource> MixToMono(std::unique_ptr<AudioSource> stereo) {
  return std::make_unique<MonoMix>(std::move(stereo));
}
