// Sound files: read by libsndfile when it knows the format, else by FFmpeg's libraries (see
// MediaSource.h).
#pragma once

#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"

// A sound file. Other sample formats arrive converted to 16 bits: integers keep their top 16
// bits, floating point is taken at its level (see ChannelMix.h), and more than two channels are
// mixed down to stereo. Clipped samples and a mix-down are said once on standard error. Null
// with a message naming the file when it cannot be opened or read.
std::unique_ptr<AudioSource> OpenSoundFile(const std::string& path, std::string* error);
// The same from a descriptor open for reading, which the source takes (closed on failure too);
// messages call it name.
std::unique_ptr<AudioSource> OpenSoundDescriptor(int fd, const std::string& name, std::string* error);
