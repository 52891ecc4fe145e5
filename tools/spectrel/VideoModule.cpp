#include "tools/spectrel/VideoModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

constexpr char ModuleName[] = "libspectrel_video.so";

using OpenWriterProc = VideoWriter* (*)(const VideoSettings*, VideoOutput*, std::string*);
using OpenDecoderProc = MediaDecoder* (*)(const MediaInput*, MediaFailure*, std::string*);
using ProbeProc = bool (*)(const unsigned char*, std::size_t);

struct Module {
  OpenWriterProc openWriter = nullptr;
  OpenDecoderProc openDecoder = nullptr;
  ProbeProc probe = nullptr;
  std::string failure;  // why it could not be loaded; empty when it was
};

// Loaded once, kept for the process.
const Module& LoadModule() {
  static std::once_flag once;
  static Module loaded;
  std::call_once(once, [] {
    void* module = nullptr;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
      std::string path(self, static_cast<std::size_t>(length));
      path = path.substr(0, path.rfind('/') + 1) + ModuleName;
      module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!module) module = dlopen(ModuleName, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* message = dlerror();
      loaded.failure = message ? message : "not found";
      return;
    }
    loaded.openWriter = reinterpret_cast<OpenWriterProc>(dlsym(module, "SpectrelOpenVideoWriter"));
    loaded.openDecoder = reinterpret_cast<OpenDecoderProc>(dlsym(module, "SpectrelOpenMediaDecoder"));
    loaded.probe = reinterpret_cast<ProbeProc>(dlsym(module, "SpectrelProbeMedia"));
    if (!loaded.openWriter || !loaded.openDecoder || !loaded.probe) {
      loaded = Module{};
      loaded.failure = "it is not the module this program was built with";
    }
  });
  return loaded;
}

}  // namespace

std::unique_ptr<VideoWriter> OpenVideoWriter(const VideoSettings& settings, VideoOutput& out, std::string* error) {
  const Module& module = LoadModule();
  if (!module.openWriter) {
    *error = settings.name + ": the video module cannot be loaded (" + module.failure + ")";
    return nullptr;
  }
  return std::unique_ptr<VideoWriter>(module.openWriter(&settings, &out, error));
}

std::unique_ptr<MediaDecoder> OpenMediaDecoder(const MediaInput& input, MediaFailure* failure, std::string* error) {
  const Module& module = LoadModule();
  if (!module.openDecoder) {
    *failure = MediaFailure::Unavailable;
    *error = "FFmpeg's libraries cannot be loaded (" + module.failure + ")";
    return nullptr;
  }
  return std::unique_ptr<MediaDecoder>(module.openDecoder(&input, failure, error));
}

bool ProbeMedia(const unsigned char* bytes, std::size_t size) {
  const Module& module = LoadModule();
  return module.probe && module.probe(bytes, size);
}

bool OutputFileVideo::Write(const void* data, std::size_t size) {
  std::string ignored;  // kept by the output: WriteFailed says it
  return m_out.Write(data, size, &ignored);
}

std::int64_t OutputFileVideo::Seek(std::int64_t offset, int whence) {
  return lseek(m_out.Descriptor(), static_cast<off_t>(offset), whence);
}
