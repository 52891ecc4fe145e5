// The C API as the plugin reaches it: libspectrel is opened when the first element goes to READY,
// not when GStreamer loads or scans the plugin, so a registry scan or a program that never uses
// the element loads none of the control's libraries.
#pragma once

#include <string>

#include "spectrel.h"

// The functions of the C API the element calls, under the names of the header without the
// prefix.
#define SPECTREL_LIBRARY_FUNCTIONS(X) \
  X(errmsg)                           \
  X(create)                           \
  X(destroy)                          \
  X(resize)                           \
  X(size)                             \
  X(set)                              \
  X(get)                              \
  X(set_mode)                         \
  X(get_mode)                         \
  X(set_window)                       \
  X(get_window)                       \
  X(set_border)                       \
  X(get_border)                       \
  X(set_analysis_size)                \
  X(get_analysis_size)                \
  X(set_color)                        \
  X(get_color)                        \
  X(set_grid)                         \
  X(get_grid)                         \
  X(set_scales)                       \
  X(get_scales)                       \
  X(set_level_range)                  \
  X(get_level_range)                  \
  X(load_file)                        \
  X(set_format)                       \
  X(push_s16)                         \
  X(push_f32)                         \
  X(advance)                          \
  X(audio_needed)                     \
  X(end_audio)                        \
  X(restart_audio)                    \
  X(draw)                             \
  X(levels)

struct SpectrelLibrary {
#define SPECTREL_LIBRARY_MEMBER(name) decltype(&spectrel_##name) name = nullptr;
  SPECTREL_LIBRARY_FUNCTIONS(SPECTREL_LIBRARY_MEMBER)
#undef SPECTREL_LIBRARY_MEMBER
};

// The library, opened on the first call and kept for the life of the process (its threads and
// the control's module may still be in use by other elements); null, with the reason in *error,
// when it cannot be opened or lacks a function.
const SpectrelLibrary* OpenSpectrelLibrary(std::string* error);
