// A control's levels as a host reads them: through its levels interface only, so that any module
// built from this source serves, whatever it was built with.
#pragma once

#include <vector>

#include "OndrelSpectrel2Levels.h"

struct ControlLevels {
  LONG analysisSize = 0;  // N
  LONG rate = 0;          // Hz, as the host declared it
  LONG channels = 0;      // 1 or 2
  // Bins 0 … N/2 − 1 of each channel there is (bin 0 is not a level); empty for a channel the
  // control does not keep.
  std::vector<float> latest[2];
  std::vector<float> shown[2];
};

// Reads everything the interface gives into *out. A failed read leaves *out as it was and returns
// the interface's status (E_OUTOFMEMORY when the copies cannot be had).
HRESULT ReadControlLevels(ISpectrel2Levels* levels, ControlLevels* out);
