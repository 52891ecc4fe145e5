// A host that gets every kind of failure out of the C API, then uses a control normally: run by
// the tests with its standard streams captured, which must stay empty.
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "sdk/spectrel.h"

int main() {
  spectrel* control = nullptr;
  spectrel_create(10, 10, nullptr, &control);
  spectrel_create(600, 300, "/dev/null", &control);
  spectrel_create(600, 300, "/nonexistent", &control);
  if (spectrel_create(600, 300, nullptr, &control) != SPECTREL_OK) return 1;
  std::vector<std::uint32_t> pixels(600 * 300);
  std::vector<short> audio(2 * 44100);
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<short>(10000 * std::sin(i * 0.05));
  char text[8];
  float levels[16];
  auto failures = [&](spectrel* c) {
    spectrel_set(c, "Nothing", "x");
    spectrel_set(c, "VisType", "vtNothing");
    spectrel_set(c, "ArrayFrequency", "1");
    spectrel_set(c, "ScaleFont.Size", "-1");
    spectrel_get(c, "ScaleFont.Name", text, sizeof text, nullptr);
    spectrel_get(c, "ScaleFont", text, sizeof text, nullptr);
    spectrel_load(c, "junk", 4);
    spectrel_load_file(c, "/nonexistent");
    spectrel_load_file(c, "/");
    spectrel_draw(c, pixels.data(), 600, 300, 100, SPECTREL_PIXELS_BGRX);
    spectrel_draw(c, pixels.data(), 601, 300, 2404, SPECTREL_PIXELS_BGRX);
    spectrel_levels(c, 3, SPECTREL_LEVELS_SHOWN, levels, 16, nullptr);
    spectrel_levels(c, 0, SPECTREL_LEVELS_SHOWN, levels, 16, nullptr);
    spectrel_advance(c, 10, 1);
    spectrel_advance(c, -1, 1);
    spectrel_pointer(c, 9, 0, 0, 0);
    spectrel_set_format(c, 0, 0);
    spectrel_resize(c, 1, 1);
  };
  failures(nullptr);
  failures(reinterpret_cast<spectrel*>(std::uintptr_t{77}));
  spectrel_destroy(reinterpret_cast<spectrel*>(std::uintptr_t{77}));
  std::thread([&] {
    failures(control);
    spectrel_destroy(control);
  }).join();
  failures(control);
  // A normal run: audio, time, a picture, the levels, the pointer, live and back.
  spectrel_set_mode(control, SPECTREL_MODE_FIRE);
  spectrel_push_s16(control, audio.data(), 44100);
  spectrel_advance(control, 1, 2);
  spectrel_draw(control, pixels.data(), 600, 300, 2400, SPECTREL_PIXELS_RGBA);
  spectrel_pointer(control, SPECTREL_POINTER_PRESS, 100, 100, 0);
  spectrel_set_live(control, 1);
  spectrel_push_s16(control, audio.data(), 44100);
  spectrel_dispatch(control);
  spectrel_pointer(control, SPECTREL_POINTER_MOVE, 100, 100, 0);
  spectrel_set_live(control, 0);
  return spectrel_destroy(control) == SPECTREL_OK ? 0 : 1;
}
