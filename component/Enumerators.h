// Enumerators over snapshots, for the object's and the data's advise lists and the data formats
// the control renders. An advise snapshot holds its own references to the sinks.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/ole/AdviseSink.h"
#include "platform/ole/DataObject.h"

struct AdviseEntry {
  FORMATETC format;
  DWORD advf;
  ComPtr<IAdviseSink> sink;
  DWORD cookie;
};

HRESULT CreateAdviseEnumerator(std::vector<AdviseEntry> entries, IEnumSTATDATA** enumerator);
HRESULT CreateFormatEnumerator(std::vector<FORMATETC> formats, IEnumFORMATETC** enumerator);
