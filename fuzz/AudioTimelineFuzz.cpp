// A sound file of any bytes opened as the host opens its input, and played on audio time with
// any block size, moment and frame rate, as render and levels play it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "tools/spectrel/AudioSource.h"
#include "tools/spectrel/AudioTimeline.h"
#include "tools/spectrel/SoundFile.h"

namespace {

constexpr long long MaxWork = 1 << 22;  // frames an input may make the timeline play

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  TimelineRequest request;
  request.blockFrames = 2 + in.Take<std::uint16_t>() % 20000;
  const std::uint8_t moment = in.Take<std::uint8_t>();
  const double time = static_cast<double>(in.Take<std::uint32_t>()) / 1000.0;
  if (moment % 3 == 1) request.at = time;
  if (moment % 3 == 2) request.framesPerSecond = 0.5 + (time > 100 ? 100 : time);
  const bool mono = in.Flag();

  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0) __builtin_trap();
  for (std::size_t done = 0; done < in.RestSize();) {
    const ssize_t n = write(fd, in.Rest() + done, in.RestSize() - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<std::size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  std::string error;
  std::unique_ptr<AudioSource> source = OpenSoundDescriptor(fd, "input", &error);
  if (!source) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (source->Channels() < 1 || source->Channels() > 2 || source->Rate() < 1) __builtin_trap();
  if (mono && source->Channels() == 2) source = MixToMono(std::move(source));

  long long played = 0;
  const int channels = source->Channels();
  TimelineEvents events;
  events.block = [&](const std::int16_t* samples, long long frames) {
    if (frames < 1 || frames > request.blockFrames) __builtin_trap();
    volatile std::int16_t last = samples[frames * channels - 1];  // every frame is there
    (void)last;
    played += frames;
  };
  events.tick = [] {};
  events.moment = [&](long long, double, std::string* message) {
    if (played > MaxWork) {
      *message = "enough";
      return false;
    }
    return true;
  };
  long long moments = 0;
  if (!PlayTimeline(request, *source, events, &moments, &error) && error.empty()) __builtin_trap();
  return 0;
}
