// Any bytes through the second sound reader, as a file or as a stream whose first bytes were
// taken to recognise it, decoded to the end and mixed down to the control's 16-bit samples.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "tools/spectrel/ChannelMix.h"
#include "tools/spectrel/MediaDecoder.h"

namespace {

constexpr long long MaxWork = 1 << 20;  // frames an input may make the decoder give

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  // 0: a file; otherwise a stream, with that many of its first bytes already taken.
  const std::size_t taken = in.Take<std::uint8_t>() % 40;
  const long long chunk = 1 + in.Take<std::uint16_t>() % 5000;
  const std::uint8_t* bytes = in.Rest();
  const std::size_t length = in.RestSize();
  const std::size_t first = taken < length ? taken : length;

  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  for (std::size_t done = first; done < length;) {
    const ssize_t n = write(fd, bytes + done, length - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  MediaInput input;
  input.fd = fd;
  input.taken = bytes;
  input.takenSize = taken == 0 ? 0 : first;

  MediaFailure failure = MediaFailure::None;
  std::string error;
  MediaDecoder* decoder = SpectrelOpenMediaDecoder(&input, &failure, &error);
  if (!decoder) {
    if (failure == MediaFailure::None) __builtin_trap();
    close(fd);
    return 0;
  }
  const int channels = decoder->Channels();
  if (decoder->Rate() < 1 || channels < 1) __builtin_trap();
  ChannelMix mix(channels, std::vector<Speaker>(decoder->Speakers(), decoder->Speakers() + channels));
  std::vector<float> decoded(static_cast<std::size_t>(chunk * channels));
  std::vector<std::int16_t> out(static_cast<std::size_t>(chunk * mix.OutputChannels()));
  for (long long work = 0; work < MaxWork;) {
    const long long got = decoder->Read(decoded.data(), chunk, &error);
    if (got < 0 && error.empty()) __builtin_trap();
    if (got <= 0) break;
    if (got > chunk) __builtin_trap();
    mix.Mix(decoded.data(), got, out.data());
    work += got;
  }
  delete decoder;
  close(fd);
  return 0;
}
