/*
 * Loads the module holding the video writer on the first request and forwards each request to its
 * C entry point. The outcome of that one load, good or bad, is kept in function statics, so later
 * requests neither search again nor lose the reason for a failure. The adapter class passes the
 * writer's bytes and seeks on to the tool's own output file.
 */
#include "tools/spectrel/VideoModule.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace {

constexpr char ModuleName[] = "libspectrel_video.so";

using OpenProc = VideoWriter* (*)(const VideoSettings*, VideoOutput*, std::string*);

// The module's entry point, or null with dlerror's message; loaded once, kept for the process.
OpenProc LoadModule(std::string* why) {
  static std::once_flag once;
  static OpenProc entry = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    void* module = nullptr;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
      std::string path(self, static_cast<std::size_t>(length));
      // With the program at /opt/bin/spectrel this gives /opt/bin/libspectrel_video.so, whatever
      // the current directory is.
      path = path.substr(0, path.rfind('/') + 1) + ModuleName;
      module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // A name without a slash makes dlopen search the library path.
    if (!module) module = dlopen(ModuleName, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* message = dlerror();
      failure = message ? message : "not found";
      return;
    }
    entry = reinterpret_cast<OpenProc>(dlsym(module, "SpectrelOpenVideoWriter"));
    if (!entry) failure = "it has no writer";
  });
  if (!entry) *why = failure;
  return entry;
}

}  // namespace

std::unique_ptr<VideoWriter> OpenVideoWriter(const VideoSettings& settings, VideoOutput& out, std::string* error) {
  std::string why;
  OpenProc open = LoadModule(&why);
  if (!open) {
    *error = settings.name + ": the video module cannot be loaded (" + why + ")";
    return nullptr;
  }
  return std::unique_ptr<VideoWriter>(open(&settings, &out, error));
}

bool OutputFileVideo::Write(const void* data, std::size_t size) {
  std::string ignored;  // kept by the output: WriteFailed says it
  return m_out.Write(data, size, &ignored);
}

std::int64_t OutputFileVideo::Seek(std::int64_t offset, int whence) {
  return lseek(m_out.Descriptor(), static_cast<off_t>(offset), whence);
}
