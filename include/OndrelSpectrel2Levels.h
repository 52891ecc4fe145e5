// The control's levels interface: what its analysis holds, for hosts that print, log or draw the
// levels themselves. A second interface of the control, reached through QueryInterface from any
// of its interfaces; it is not part of the automation surface (no dispatch, nothing in the type
// library, nothing saved), so containers that know only ISpectrel2 see no difference.
//
// A binary contract like every interface here: pure virtual members in this order, no data.
// Every member returns a status code and writes its results through its pointers, and writes
// nothing when it fails:
//   E_POINTER      a result pointer, or the caller's array, is null
//   E_INVALIDARG   a channel, a first bin or a count outside what the control holds
// Members run on the control's thread; a reference marshalled to another thread calls them there.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

inline constexpr IID IID_ISpectrel2Levels = {0x5E67F355, 0x724E, 0x412E, {0xBF, 0x82, 0x69, 0x45, 0xFC, 0xF7, 0xD4, 0xC8}};

struct ISpectrel2Levels : IUnknown {
  // The analysis size N (the WindowArraySize property): a power of four from 64 to 16384. The
  // control keeps N / 2 values per channel, bins 0 … N/2 − 1; bin k lies at k · rate / N Hz, and
  // bin 0 carries the block's constant part, not a level.
  STDMETHOD(GetAnalysisSize)(LONG* size) PURE;
  // The sample rate in Hz, as the host declared it with SetFormatArray (ArrayFrequency).
  STDMETHOD(GetSampleRate)(LONG* rate) PURE;
  // How many channels have values: 1 when the blocks are mono, 2 (left, then right) otherwise.
  STDMETHOD(GetChannelCount)(LONG* channels) PURE;
  // Copies count values of channel (0 left or mono, 1 right), bins first … first + count − 1,
  // into levels[0 … count − 1]. The latest ones are those of the last block, in dB relative to
  // full scale in the spectrum modes (in waveform mode, the block's samples); the shown ones are
  // what the spectrum modes draw, moved toward the latest by each refresh tick. A count of 0
  // copies nothing and succeeds.
  STDMETHOD(GetLatestLevels)(LONG channel, LONG first, LONG count, float* levels) PURE;
  STDMETHOD(GetShownLevels)(LONG channel, LONG first, LONG count, float* levels) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(ISpectrel2Levels, IID_ISpectrel2Levels);
