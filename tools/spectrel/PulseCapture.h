// Recording from a PulseAudio server, or PipeWire's PulseAudio server, through libpulse's simple
// API: the sound the desktop plays (the default output's monitor) or a source by its name.
// libpulse is loaded the first time a capture asks for it, so other runs do not pay for it.
#pragma once

#include <memory>
#include <string>

#include "tools/spectrel/AudioSource.h"

// What a capture names, as the user writes it: "monitor", or "pulse:NAME".
bool IsPulseCapture(const std::string& device);

// Opens the capture at rate and channels (1 or 2; the server converts). Each read returns what
// the source recorded, waiting for it; it never ends by itself. Null with one line naming the
// capture when libpulse cannot be loaded, no server answers, or the source does not exist.
std::unique_ptr<AudioSource> OpenPulseCapture(const std::string& device, int rate, int channels, std::string* error);
