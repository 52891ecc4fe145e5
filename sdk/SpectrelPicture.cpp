// The C API: drawing, levels and the pointer.
#include <cstdint>

#include "sdk/ApiCall.h"
#include "sdk/spectrel.h"

namespace {

constexpr int BytesPerPixel = 4;

int Refuse(std::string* why, int status, const std::string& message) {
  *why = message;
  return status;
}

bool OrderOf(int format, PixelOrder* order) {
  switch (format) {
    case SPECTREL_PIXELS_BGRX: *order = PixelOrder::Bgrx; return true;
    case SPECTREL_PIXELS_RGBX: *order = PixelOrder::Rgbx; return true;
    case SPECTREL_PIXELS_BGRA: *order = PixelOrder::Bgra; return true;
    case SPECTREL_PIXELS_RGBA: *order = PixelOrder::Rgba; return true;
    default: return false;
  }
}

}  // namespace

extern "C" {

int spectrel_draw(spectrel* control, void* pixels, int width, int height, size_t stride, int format) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    PixelOrder order{};
    if (!OrderOf(format, &order))
      return Refuse(why, SPECTREL_INVALID, std::to_string(format) + " is not one of the SPECTREL_PIXELS_ formats");
    if (!pixels) return Refuse(why, SPECTREL_INVALID, "pixels is null");
    if (width != c.Width() || height != c.Height())
      return Refuse(why, SPECTREL_INVALID,
                    "the buffer is " + std::to_string(width) + "x" + std::to_string(height) + ", the control " +
                        std::to_string(c.Width()) + "x" + std::to_string(c.Height()));
    const size_t row = static_cast<size_t>(width) * BytesPerPixel;
    if (stride < row)
      return Refuse(why, SPECTREL_INVALID,
                    "a stride of " + std::to_string(stride) + " bytes is less than a row of " + std::to_string(row));
    // The last byte of the buffer must have an address.
    if (stride > (SIZE_MAX - row) / static_cast<size_t>(height) ||
        reinterpret_cast<std::uintptr_t>(pixels) > UINTPTR_MAX - (stride * static_cast<size_t>(height - 1) + row))
      return Refuse(why, SPECTREL_INVALID, "the stride puts the buffer's end beyond the address space");
    return c.Draw(pixels, width, height, stride, order, why);
  });
}

int spectrel_levels(spectrel* control, int channel, int which, float* levels, size_t capacity, size_t* count) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (which != SPECTREL_LEVELS_LATEST && which != SPECTREL_LEVELS_SHOWN)
      return Refuse(why, SPECTREL_INVALID, std::to_string(which) + " is not SPECTREL_LEVELS_LATEST or _SHOWN");
    if (!levels && capacity > 0) return Refuse(why, SPECTREL_INVALID, "levels is null but capacity is not 0");
    if (channel < 0 || channel > 1) return Refuse(why, SPECTREL_RANGE, "channel " + std::to_string(channel) + ": 0 or 1");
    return c.Levels(channel, which == SPECTREL_LEVELS_SHOWN, levels, capacity, count, why);
  });
}

int spectrel_pointer(spectrel* control, int action, int x, int y, uint32_t time_ms) {
  return api::OnControl(
      control,
      [&](EmbeddedControl& c, std::string* why) -> int {
        if (action != SPECTREL_POINTER_MOVE && action != SPECTREL_POINTER_PRESS && action != SPECTREL_POINTER_RELEASE)
          return Refuse(why, SPECTREL_INVALID, std::to_string(action) + " is not one of the SPECTREL_POINTER_ actions");
        if (x < INT16_MIN || x > INT16_MAX || y < INT16_MIN || y > INT16_MAX)
          return Refuse(why, SPECTREL_RANGE, "a pointer position lies within -32768 to 32767");
        return c.Pointer(action, x, y, time_ms, why);
      },
      api::InCallback::Refused);
}

}  // extern "C"
