#include "tools/spectrel/SoundFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/spectrel/ChannelMix.h"
#include "tools/spectrel/MediaSource.h"
#include "tools/spectrel/OutputFile.h"

namespace {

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

Speaker SpeakerOf(int channel) {
  switch (channel) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT: return Speaker::FrontLeft;
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT: return Speaker::FrontRight;
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER:
    case SF_CHANNEL_MAP_REAR_CENTER:
    case SF_CHANNEL_MAP_TOP_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Speaker::Centre;
    case SF_CHANNEL_MAP_LFE: return Speaker::LowFrequency;
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Speaker::LeftSide;
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Speaker::RightSide;
    default: return Speaker::Unassigned;  // ambisonics, or none given
  }
}

// The places the file gives its channels (a WAVE file's channel mask, a CAF's layout), or none.
std::vector<Speaker> SpeakersOf(SNDFILE* file, int channels) {
  if (channels <= 2) return {};
  std::vector<int> map(static_cast<std::size_t>(channels));
  if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
    return {};
  std::vector<Speaker> speakers;
  for (int channel : map) speakers.push_back(SpeakerOf(channel));
  return speakers;
}

class SoundFileSource : public AudioSource {
 public:
  SoundFileSource(SNDFILE* file, int fd, const SF_INFO& info, std::vector<Speaker> speakers, std::string path)
      : m_file(file),
        m_fd(fd),
        m_rate(info.samplerate),
        // A length no input can have is a header that cannot be trusted: unknown.
        m_frames(info.frames >= 0 && info.frames <= MaxTimelineFrames ? info.frames : -1),
        // Floating-point files are read as they are and taken at their level: libsndfile would
        // give their samples as whole numbers unscaled, so that ±1.0 became ±1.
        m_floating((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                   (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE),
        m_mix(info.channels, std::move(speakers)),
        m_path(std::move(path)) {
    if (m_mix.MixesDown()) NoteAboutInput(m_path + " mix", m_path + ": " + m_mix.Description());
  }
  ~SoundFileSource() override {
    if (m_mix.Clipped() > 0) NoteAboutInput(m_path + " clipped", m_path + ": " + m_mix.ClippedDescription());
    {
      QuietDecoders quiet;
      sf_close(m_file);
    }
    close(m_fd);
  }
  int Rate() const override { return m_rate; }
  int Channels() const override { return m_mix.OutputChannels(); }
  long long Frames() const override { return m_frames; }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    QuietDecoders quiet;
    if (m_floating) {
      return ReadMixed(m_mix, m_floats, out, frames,
                       [&](float* chunk, long long n) { return Checked(sf_readf_float(m_file, chunk, n), error); });
    }
    if (m_mix.MixesDown()) {
      return ReadMixed(m_mix, m_shorts, out, frames,
                       [&](short* chunk, long long n) { return Checked(sf_readf_short(m_file, chunk, n), error); });
    }
    return Checked(sf_readf_short(m_file, out, frames), error);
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
  long long m_frames;
  bool m_floating;
  ChannelMix m_mix;
  std::string m_path;
  std::vector<float> m_floats;
  std::vector<std::int16_t> m_shorts;
};

// libsndfile's input calls on a descriptor of ours, passed as its user data.
void* DescriptorAsUserData(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }
int DescriptorOf(void* user) { return static_cast<int>(reinterpret_cast<std::intptr_t>(user)); }

SF_VIRTUAL_IO DescriptorIo() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) -> sf_count_t {
    struct stat st {};
    return fstat(DescriptorOf(user), &st) == 0 ? st.st_size : -1;
  };
  io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t {
    return lseek(DescriptorOf(user), static_cast<off_t>(offset), whence);
  };
  io.read = [](void* to, sf_count_t count, void* user) -> sf_count_t {
    sf_count_t done = 0;
    while (done < count) {
      const ssize_t got = read(DescriptorOf(user), static_cast<char*>(to) + done, static_cast<std::size_t>(count - done));
      if (got == 0 || (got < 0 && errno != EINTR)) break;
      if (got > 0) done += got;
    }
    return done;
  };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* user) -> sf_count_t { return lseek(DescriptorOf(user), 0, SEEK_CUR); };
  return io;
}

// How many bytes of sound a RIFF WAVE or an AIFF file's header declares, against how many the file
// holds past the start of its sound, for the files libsndfile reads: it shortens a cut file's
// length to what is there and says nothing, so the cut is told here. False when the header declares
// no length (a WAVE streamed through a pipe writes 0 or 0xFFFFFFFF), or is not one of the two.
bool DeclaredSoundBytes(int fd, std::uint64_t* declared, std::uint64_t* available) {
  struct stat st {};
  unsigned char head[12];
  if (fstat(fd, &st) != 0 || pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0;
  const bool aiff = std::memcmp(head, "FORM", 4) == 0 &&
                    (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0);
  if (!riff && !aiff) return false;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t at = 12;
  // A file with more chunks before its sound than this is no ordinary one; its length goes untold.
  for (int chunk = 0; chunk < 256 && at + 8 <= size; ++chunk) {
    unsigned char h[8];
    if (pread(fd, h, sizeof h, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof h)) return false;
    const std::uint64_t length = riff ? (std::uint64_t{h[4]} | std::uint64_t{h[5]} << 8 | std::uint64_t{h[6]} << 16 |
                                         std::uint64_t{h[7]} << 24)
                                      : (std::uint64_t{h[4]} << 24 | std::uint64_t{h[5]} << 16 |
                                         std::uint64_t{h[6]} << 8 | std::uint64_t{h[7]});
    if (std::memcmp(h, riff ? "data" : "SSND", 4) == 0) {
      // An AIFF sound chunk begins with its offset and block size, 8 bytes that are no sound.
      const std::uint64_t prologue = riff ? 0 : 8;
      if (length == 0 || length == 0xFFFFFFFFu || length < prologue) return false;
      *declared = length - prologue;
      *available = size > at + 8 + prologue ? size - (at + 8 + prologue) : 0;
      return true;
    }
    at += 8 + length + (length & 1);  // chunks are padded to an even length
  }
  return false;
}

// FFmpeg's libraries read what libsndfile does not (refused says how it refused); the source
// takes fd. What FFmpeg does not know either is said as libsndfile saw it; what FFmpeg knows,
// it says better.
std::unique_ptr<AudioSource> OpenSecondReader(int fd, const std::string& path, const char* refused,
                                              std::string* error) {
  MediaFailure why = MediaFailure::None;
  std::string message;
  std::unique_ptr<AudioSource> decoded = OpenMediaSource(fd, {}, path, &why, &message);
  if (decoded) return decoded;
  if (why == MediaFailure::NotRecognised) {
    *error = path + ": " + refused;
  } else if (why == MediaFailure::Unavailable) {
    *error = path + ": " + refused + "; " + message;
  } else {
    *error = message;
  }
  return nullptr;
}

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
  // A pipe cannot be read again from its start, so it goes to the reader that streams.
  if (!S_ISREG(st.st_mode)) return OpenSecondReader(fd, path, "is not in a sound format the tool reads", error);
  SF_INFO info{};
  SNDFILE* file = nullptr;
  int failure = SF_ERR_NO_ERROR;
  {
    QuietDecoders quiet;
    // Through calls of our own on the descriptor, which stays ours whatever happens: libsndfile
    // closes a descriptor it was given when it fails to open it, and the second reader then
    // needs it.
    SF_VIRTUAL_IO io = DescriptorIo();
    file = sf_open_virtual(&io, SFM_READ, &info, DescriptorAsUserData(fd));
    if (!file) failure = sf_error(nullptr);
  }
  if (!file) {
    // The second reader: FFmpeg's libraries, from the start of the file.
    const char* refused = failure == SF_ERR_UNRECOGNISED_FORMAT     ? "is not in a sound format the tool reads"
                          : failure == SF_ERR_UNSUPPORTED_ENCODING ? "is in an encoding the tool cannot decode"
                                                                   : "is damaged or not a sound file";
    if (lseek(fd, 0, SEEK_SET) != 0) {
      close(fd);
      *error = path + ": " + refused;
      return nullptr;
    }
    return OpenSecondReader(fd, path, refused, error);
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
  std::uint64_t declared = 0, available = 0;
  if (DeclaredSoundBytes(fd, &declared, &available) && declared > available && info.frames > 0) {
    // The sound there is, and a line saying where it stops, as for the files FFmpeg reads.
    const double there = static_cast<double>(info.frames) / info.samplerate;
    const double stated = there * static_cast<double>(declared) / static_cast<double>(available);
    char text[160];
    std::snprintf(text, sizeof text, "the sound stops %.3g s in, before the %.3g s the file states: it was cut short",
                  there, stated);
    NoteAboutInput(path + " cut", path + ": " + text);
  }
  std::vector<Speaker> speakers = SpeakersOf(file, info.channels);
  return std::make_unique<SoundFileSource>(file, fd, info, std::move(speakers), path);
}
