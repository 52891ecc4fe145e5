// The control's property map: its extent and the seventeen properties it persists, in the order
// its property stream keeps them, with the pages that edit them.
#pragma once

#include "OndrelSpectrel2Constants.h"
#include "component/PropertyMap.h"

PropertyMap Spectrel2PropertyMap();

// The property of that identifier in the generated property table, or null.
constexpr const PropertyDescription* Spectrel2Property(DISPID dispid) {
  for (const PropertyDescription& p : Spectrel2Properties)
    if (p.dispid == dispid) return &p;
  return nullptr;
}
