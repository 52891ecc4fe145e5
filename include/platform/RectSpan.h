// Sizes and edges of rectangles a container gives, formed without 32-bit overflow: a rectangle
// may span the whole coordinate range, and its width then does not fit in a LONG.
#pragma once

#include <climits>

#include "platform/WinTypes.h"

// to − from, saturated to the int range.
constexpr int SaturatedSpan(LONG from, LONG to) {
  const long long d = static_cast<long long>(to) - from;
  return static_cast<int>(d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : d);
}

// from + size, saturated to the LONG range.
constexpr LONG SaturatedEdge(LONG from, long long size) {
  const long long e = static_cast<long long>(from) + size;
  return static_cast<LONG>(e > INT_MAX ? INT_MAX : e < INT_MIN ? INT_MIN : e);
}
