#include "tools/spectrel/MediaSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "tools/spectrel/ChannelMix.h"
#include "tools/spectrel/VideoModule.h"

namespace {

// How much of a stream that may be MPEG audio is read to ask FFmpeg: enough for a run of
// frames at any bit rate.
constexpr std::size_t PerhapsBytes = 32 * 1024;

class DecodedSource : public AudioSource {
 public:
  DecodedSource(int fd, std::vector<unsigned char> taken, std::string name)
      : m_fd(fd), m_taken(std::move(taken)), m_name(std::move(name)) {}
  ~DecodedSource() override {
    if (m_mix && m_mix->Clipped() > 0) NoteAboutInput(m_name + " clipped", m_name + ": " + m_mix->ClippedDescription());
    m_decoder.reset();  // before its descriptors close
    close(m_fd);
    if (m_wake[0] >= 0) close(m_wake[0]);
    if (m_wake[1] >= 0) close(m_wake[1]);
  }

  bool Open(bool interruptible, MediaFailure* failure, std::string* error) {
    if (interruptible && pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
      *failure = MediaFailure::Damaged;
      *error = m_name + ": cannot read: " + std::strerror(errno);
      return false;
    }
    MediaInput input;
    input.fd = m_fd;
    input.taken = m_taken.data();
    input.takenSize = m_taken.size();
    input.wakeFd = m_wake[0];
    std::string why;
    m_decoder = OpenMediaDecoder(input, failure, &why);
    if (!m_decoder) {
      switch (*failure) {
        case MediaFailure::NotRecognised: *error = m_name + ": is not in a sound format the tool reads"; break;
        case MediaFailure::NoSound: *error = m_name + ": holds no sound (" + why + ")"; break;
        case MediaFailure::NoDecoder: *error = m_name + ": is in an encoding the tool cannot decode (" + why + ")"; break;
        case MediaFailure::Unavailable:
        case MediaFailure::CannotStream: *error = m_name + ": " + why; break;
        case MediaFailure::NamesOthers:
          *error = m_name + ": names other files or addresses to read (" + why + "), which the tool does not open";
          break;
        default: *error = m_name + ": is damaged or cut short (" + why + ")"; break;
      }
      return false;
    }
    const Speaker* speakers = m_decoder->Speakers();
    m_mix = std::make_unique<ChannelMix>(
        m_decoder->Channels(), std::vector<Speaker>(speakers, speakers + m_decoder->Channels()));
    if (m_mix->MixesDown()) NoteAboutInput(m_name + " mix", m_name + ": " + m_mix->Description());
    return true;
  }

  int Rate() const override { return m_decoder->Rate(); }
  int Channels() const override { return m_mix->OutputChannels(); }
  long long Frames() const override {
    const long long frames = m_decoder->Frames();
    return frames >= 0 && frames <= MaxTimelineFrames ? frames : -1;
  }

  void Interrupt() override {
    if (m_wake[1] < 0) return;
    m_interrupted = true;
    const char byte = 1;
    const ssize_t written = write(m_wake[1], &byte, 1);
    (void)written;
  }

  long long Read(std::int16_t* out, long long frames, std::string* error) override {
    const long long got = ReadMixed(*m_mix, m_chunk, out, frames, [&](float* chunk, long long n) {
      const long long read = m_decoder->Read(chunk, n, error);
      if (read < 0) *error = m_name + ": cannot read: " + *error;
      return read;
    });
    // Damage that ended the input early is said once; what came before it is played.
    if (got >= 0 && got < frames && !m_decoder->Damage().empty() && !m_interrupted)
      NoteAboutInput(m_name + " damage", m_name + ": " + m_decoder->Damage());
    return got;
  }

 private:
  int m_fd;
  std::vector<unsigned char> m_taken;  // the decoder reads these first
  std::string m_name;
  std::unique_ptr<MediaDecoder> m_decoder;
  std::unique_ptr<ChannelMix> m_mix;
  std::vector<float> m_chunk;
  int m_wake[2] = {-1, -1};  // written to end a wait for the input's bytes
  std::atomic<bool> m_interrupted{false};
};

bool StartsWith(const unsigned char* bytes, std::size_t size, std::size_t at, const char* signature) {
  const std::size_t length = std::strlen(signature);
  return size >= at + length && std::memcmp(bytes + at, signature, length) == 0;
}

// Reads until want bytes are there or the input ends; false on a read error.
bool Take(std::vector<unsigned char>* taken, std::size_t want, std::string* error) {
  while (taken->size() < want) {
    const std::size_t at = taken->size();
    taken->resize(want);
    const ssize_t got = read(STDIN_FILENO, taken->data() + at, want - at);
    taken->resize(at + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got == 0) break;
    if (got < 0 && errno != EINTR) {
      *error = std::string("standard input: cannot read: ") + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::unique_ptr<AudioSource> OpenMediaSource(int fd, std::vector<unsigned char> taken, const std::string& name,
                                             MediaFailure* failure, std::string* error) {
  auto source = std::make_unique<DecodedSource>(fd, std::move(taken), name);
  if (!source->Open(false, failure, error)) return nullptr;
  return source;
}

StreamStart RecogniseStreamStart(const unsigned char* bytes, std::size_t size) {
  static const char* const AtStart[] = {
      "RIFF", "RF64", "BW64",  // WAVE and its 64-bit forms, AVI
      "FORM",                  // AIFF
      "fLaC", "OggS", ".snd", "caff", "wvpk", "MAC ", "TTA1", "MPCK", "#!AMR", "ADIF", "FRM8", "DSD ",
      "\x1A\x45\xDF\xA3",      // Matroska, WebM
      "\x30\x26\xB2\x75",      // ASF, WMA
  };
  for (const char* signature : AtStart)
    if (StartsWith(bytes, size, 0, signature)) return StreamStart::Container;
  if (StartsWith(bytes, size, 4, "ftyp")) return StreamStart::Container;  // MP4, M4A, MOV, 3GP
  if (StartsWith(bytes, size, 0, "ID3")) return StreamStart::Perhaps;
  // An MPEG audio frame or ADTS header: eleven set bits.
  if (size >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0) return StreamStart::Perhaps;
  return StreamStart::Raw;
}

bool TakeStandardInputStart(std::vector<unsigned char>* taken, bool* container, std::string* error) {
  if (!Take(taken, StreamSignatureBytes, error)) return false;
  StreamStart start = RecogniseStreamStart(taken->data(), taken->size());
  if (start == StreamStart::Perhaps) {
    if (!Take(taken, PerhapsBytes, error)) return false;
    start = ProbeMedia(taken->data(), taken->size()) ? StreamStart::Container : StreamStart::Raw;
  }
  *container = start == StreamStart::Container;
  return true;
}

std::unique_ptr<AudioSource> OpenStandardInputContainer(std::vector<unsigned char> taken, bool interruptible,
                                                        std::string* error) {
  // A file given as standard input from its start can be read as a file, going back as a
  // container may need; a pipe is read as it comes.
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode) &&
      lseek(STDIN_FILENO, 0, SEEK_CUR) == static_cast<off_t>(taken.size()) && lseek(STDIN_FILENO, 0, SEEK_SET) == 0)
    taken.clear();
  // The descriptor is the source's to close; standard input itself stays open for the process.
  const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *error = std::string("standard input: cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  auto source = std::make_unique<DecodedSource>(fd, std::move(taken), "standard input");
  MediaFailure failure = MediaFailure::None;
  if (!source->Open(interruptible, &failure, error)) return nullptr;
  return source;
}

std::unique_ptr<AudioSource> OpenStandardInput(int rawRate, int rawChannels, std::string* error) {
  std::vector<unsigned char> taken;
  bool container = false;
  if (!TakeStandardInputStart(&taken, &container, error)) return nullptr;
  if (!container) return OpenRawInput(rawRate, rawChannels, std::move(taken));
  return OpenStandardInputContainer(std::move(taken), false, error);
}
