// An enumerator over a snapshot of advise connections, for the object's and the data's advise
// lists. The snapshot holds its own references to the sinks.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/AdviseSink.h"

struct AdviseEntry {
  FORMATETC format;
  DWORD advf;
  ComPtr<IAdviseSink> sink;
  DWORD cookie;
};

HRESULT CreateAdviseEnumerator(std::vector<AdviseEntry> entries, IEnumSTATDATA** enumerator);
