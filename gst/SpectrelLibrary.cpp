#include "gst/SpectrelLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Opened {
  SpectrelLibrary library;
  bool ok = false;
  std::string error;
};

Opened& State() {
  static Opened opened;
  return opened;
}

std::once_flag g_once;

void Open() {
  Opened& state = State();
  // By its versioned name, found through the plugin's run path: the build tree's library beside
  // the built plugin, or the installed one beside GStreamer's plugin folder.
  void* handle = dlopen(SPECTREL_LIBRARY_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    state.error = std::string("cannot open " SPECTREL_LIBRARY_SONAME ": ") + (why ? why : "unknown failure");
    return;
  }
#define SPECTREL_LIBRARY_LOOKUP(name)                                                                  \
  state.library.name = reinterpret_cast<decltype(&spectrel_##name)>(dlsym(handle, "spectrel_" #name)); \
  if (!state.library.name) {                                                                           \
    state.error = SPECTREL_LIBRARY_SONAME " has no function spectrel_" #name " (an older version?)";   \
    return;                                                                                            \
  }
  SPECTREL_LIBRARY_FUNCTIONS(SPECTREL_LIBRARY_LOOKUP)
#undef SPECTREL_LIBRARY_LOOKUP
  state.ok = true;
}

}  // namespace

const SpectrelLibrary* OpenSpectrelLibrary(std::string* error) {
  std::call_once(g_once, Open);
  const Opened& state = State();
  if (!state.ok) {
    *error = state.error;
    return nullptr;
  }
  return &state.library;
}
