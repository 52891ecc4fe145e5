// A fingerprint of what a window shows, so tests can tell whether a tick or a put redrew it.
#pragma once

#include <cstdint>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

// FNV-1a over the window's pixels; 0 when the window has no pixels to read.
inline std::uint64_t WindowChecksum(HWND window) {
  GdiPixels pixels{};
  if (!window || !GdiGetPixels(UserGetWindowBitmap(window), &pixels)) return 0;
  std::uint64_t sum = 1469598103934665603ull;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) sum = (sum ^ pixels.bits[y * pixels.stride + x]) * 1099511628211ull;
  return sum;
}
