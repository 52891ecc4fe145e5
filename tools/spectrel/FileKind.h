// What a file looks like by its first bytes, for messages about a file that is not what a command
// reads: "is a WAV sound file, not a saved control" says more than the version it does not have.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct FileKind {
  std::string name;    // "a WAV sound file"; empty when the bytes look like nothing known
  bool sound = false;  // a sound file, which the commands take as their input
};

// The kind of file that starts with these bytes (as many as the file has, up to a few hundred).
FileKind FileKindOf(std::span<const std::uint8_t> head);
