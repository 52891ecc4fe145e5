#include "tools/spectrel/AudioSource.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/spectrel/OutputFile.h"

namespace {

constexpr long long ChunkFrames = 4096;

// libsndfile's decoders print what they find in damaged input (libmpg123's notes and warnings)
// straight to standard error, where the tool's contract is one line of its own. Their output is
// sent to the null device while they run.
class QuietDecoders {
 public:
  QuietDecoders() {
    static const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stderr);
    m_saved = null >= 0 ? fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    if (m_saved >= 0) dup2(null, STDERR_FILENO);
  }
  ~QuietDecoders() {
    if (m_saved < 0) return;
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
  }
  QuietDecoders(const QuietDecoders&) = delete;
  QuietDecoders& operator=(const QuietDecoders&) = delete;

 private:
  int m_saved = -1;
};
constexpr int MaxFileChannels = 1024;  // as many as libsndfile itself reads

class SoundFileSource : public AudioSource {
 public:
  SoundFileSource(SNDFILE* file, int fd, const SF_INFO& info, std::string path)
      : m_file(file),
        m_fd(fd),
        m_rate(info.samplerate),
        m_fileChannels(info.channels),
        // A length no input can have is a header that cannot be trusted: unknown.
        m_frames(info.frames >= 0 && info.frames <= MaxTimelineFrames ? info.frames : -1),
        m_path(std::move(path)) {}
  ~SoundFileSource() override {
    {
      QuietDecoders quiet;
      sf_close(m_file);
    }
    close(m_fd);
  }
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_fileChannels >= 2 ? 2 : 1; }
  long long Frames() const override { return m_frames; }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    QuietDecoders quiet;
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
  int m_fd;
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
  // Opened here first, so that a file that cannot be read says why, and what libsndfile then
  // refuses exists and is readable: its own messages for that case can mislead ("File does not
  // exist"), so the tool says what it knows instead.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be read: " + std::strerror(errno);
    return nullptr;
  }
  return OpenSoundDescriptor(fd, path, error);
}

std::unique_ptr<AudioSource> OpenSoundDescriptor(int fd, const std::string& path, std::string* error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *error = path + ": cannot be read: " + std::strerror(errno);
    close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    *error = path + ": is a folder, not a sound file";
    return nullptr;
  }
  // No output of the run may replace the sound it reads.
  NoteInputFile(fd, path);
  SF_INFO info{};
  SNDFILE* file = nullptr;
  int failure = SF_ERR_NO_ERROR;
  {
    QuietDecoders quiet;
    // The descriptor stays ours, closed by us after libsndfile is done with it.
    file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) failure = sf_error(nullptr);
  }
  if (!file) {
    close(fd);
    *error = path + (failure == SF_ERR_UNRECOGNISED_FORMAT     ? ": is not in a sound format the tool reads"
                     : failure == SF_ERR_UNSUPPORTED_ENCODING ? ": is in an encoding the tool cannot decode"
                                                              : ": is damaged or not a sound file");
    return nullptr;
  }
  if (info.channels < 1 || info.samplerate < 1 || info.channels > MaxFileChannels) {
    {
      QuietDecoders quiet;
      sf_close(file);
    }
    close(fd);
    *error = path + ": has no usable channels or sample rate";
    return nullptr;
  }
  return std::make_unique<SoundFileSource>(file, fd, info, path);
}

std::unique_ptr<AudioSource> OpenRawInput(int rate, int channels) { return std::make_unique<RawSource>(rate, channels); }

std::unique_ptr<AudioSource> MixToMono(std::unique_ptr<AudioSource> stereo) {
  return std::make_unique<MonoMix>(std::move(stereo));
}
