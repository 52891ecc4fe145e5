// The per-channel analysis of a block: extension to the analysis size, window, transform and
// levels in dB, all in place in the channel's sample buffer.
#pragma once

#include "platform/WinTypes.h"

class AnalysisStorage;

// The channel's first n elements hold the converted samples; on return elements 1 … N/2 − 1
// hold levels, element 0 and the upper half raw transform values.
void AnalyseChannel(const AnalysisStorage& storage, float* channel, LONG n);

// The level in dB of bin k from the transform values H[k] and H[N − k].
float BinLevel(float a, float b, LONG analysisSize);

// The levels of bins 1 … N/2 − 1 from the transformed channel, on the given path.
void ComputeLevelsScalar(float* channel, LONG analysisSize);
void ComputeLevelsAvx2(float* channel, LONG analysisSize);

// The first n frames of a block of one (width 1) or two interleaved channels (width 2) as
// single-precision values, on the AVX2 path; right is unused for one channel.
void ConvertSamplesAvx2(const SHORT* values, LONG width, LONG n, float* left, float* right);
