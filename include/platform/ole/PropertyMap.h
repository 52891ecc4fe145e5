// A control's property map: what its persisted property stream holds, in stream order, and
// which property pages edit it.
#pragma once

#include <span>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/com/Guid.h"

enum class PropertyMapKind {
  ExtentWidth,   // the framework's extent width in HIMETRIC, 4 raw bytes
  ExtentHeight,  // the extent height in HIMETRIC, 4 raw bytes
  Dispatch,      // a property of the control's dispatch interface, as a variant record
  PageOnly,      // names a property page and persists nothing
};

struct PropertyMapEntry {
  const char* name;
  PropertyMapKind kind;
  DISPID dispid;      // dispatch entries
  const CLSID* page;  // the page that edits the entry, or null
};

using PropertyMap = std::span<const PropertyMapEntry>;

// The pages of a map in the order the entries first name them, each once.
std::vector<CLSID> PropertyPagesOf(PropertyMap map);
