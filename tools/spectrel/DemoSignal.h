// The built-in demo: four seconds of stereo at 44100 Hz, the same samples on every run.
// Left: an A (440 Hz) at -6 dB with its octave at -24 dB, under a logarithmic sweep from 50 Hz to
// 15 kHz at -18 dB. Right: 1 kHz at -12 dB and 660 Hz at -20 dB over white noise at -40 dB.
// Each channel shows something a spectrum makes plain: steady tones as peaks, the sweep as a
// peak that moves with the time, the noise as a floor.
#pragma once

#include <memory>

#include "tools/spectrel/AudioSource.h"

constexpr int DemoRate = 44100;
constexpr double DemoSeconds = 4.0;

std::unique_ptr<AudioSource> OpenDemoSignal();
