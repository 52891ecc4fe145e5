// The C API driven by arbitrary call sequences: every function, with arguments from the input
// (sizes, strides, formats, names and values, saved controls, samples, moments), on up to three
// controls, on handles destroyed or never made, and from inside the controls' own callbacks.
// Every call must return a status the header lists, with a message when it fails; memory and
// threads are the sanitizers' to watch. Nothing is read from or written to the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "sdk/spectrel.h"

namespace {

constexpr int Controls = 3;

struct Session {
  FuzzInput* input = nullptr;
  spectrel* controls[Controls] = {};
  spectrel* destroyed = nullptr;  // a handle that names nothing any more
  int depth = 0;
};

Session* g_session = nullptr;

void Expect(bool holds) {
  if (!holds) __builtin_trap();
}

// Every status is one the header lists, and a failure says why.
int Checked(int status) {
  Expect(status >= SPECTREL_OK && status <= SPECTREL_MISUSE);
  Expect((status == SPECTREL_OK) == (std::strcmp(spectrel_errmsg(), "no error") == 0));
  return status;
}

spectrel* Handle(Session& s) {
  switch (s.input->Pick(6)) {
    case 0: return nullptr;
    case 1: return s.destroyed;
    case 2: return reinterpret_cast<spectrel*>(static_cast<std::uintptr_t>(s.input->Take<std::uint64_t>()));
    default: return s.controls[s.input->Pick(Controls)];
  }
}

// A short text from the input: property names and values, mostly real ones.
std::string Text(FuzzInput& in) {
  static const char* const names[] = {"VisType", "WindowArraySize", "BackColor", "GridVisible", "ScaleFont.Size",
                                      "ScaleFont.Name", "_cx", "_cy", "GridYMin", "GridYMax", "ArrayFrequency",
                                      "WindowFFTType", "BorderStyle", "ScaleFont", "SendArray", "vtFFTFire",
                                      "true", "0x8000000F", "-5", "16384", ""};
  if (in.Flag()) return names[in.Pick(sizeof names / sizeof *names)];
  std::string text;
  for (unsigned n = in.Pick(12); n > 0; --n) text += static_cast<char>(in.Take<std::uint8_t>());
  return text;
}

void Step(Session& s);

void FromCallback(void*, spectrel*, const spectrel_event*) {
  if (g_session && g_session->depth < 2) {
    ++g_session->depth;
    Step(*g_session);
    --g_session->depth;
  }
}

void FromPicture(void*, spectrel*) { FromCallback(nullptr, nullptr, nullptr); }

void Step(Session& s) {
  FuzzInput& in = *s.input;
  spectrel* c = Handle(s);
  switch (in.Pick(26)) {
    case 0: {
      const int slot = static_cast<int>(in.Pick(Controls));
      if (s.controls[slot]) break;
      const int width = 60 + static_cast<int>(in.Pick(200)), height = 40 + static_cast<int>(in.Pick(150));
      if (Checked(spectrel_create(width, height, in.Flag() ? "/nonexistent/module.so" : nullptr, &s.controls[slot])) ==
          SPECTREL_OK) {
        Expect(s.controls[slot] != nullptr);
        spectrel_on_event(s.controls[slot], &FromCallback, nullptr);
        if (in.Flag()) spectrel_on_picture(s.controls[slot], &FromPicture, nullptr);
      }
      break;
    }
    case 1: {
      const int slot = static_cast<int>(in.Pick(Controls));
      if (s.controls[slot] && Checked(spectrel_destroy(s.controls[slot])) == SPECTREL_OK) {
        s.destroyed = s.controls[slot];
        s.controls[slot] = nullptr;
      }
      break;
    }
    case 2: Checked(spectrel_resize(c, static_cast<int>(in.Pick(300)), static_cast<int>(in.Pick(300)))); break;
    case 3: Checked(spectrel_set(c, Text(in).c_str(), Text(in).c_str())); break;
    case 4: {
      char text[16];
      size_t length = 0;
      const size_t size = in.Pick(sizeof text + 1);
      Checked(spectrel_get(c, Text(in).c_str(), size ? text : nullptr, size, in.Flag() ? &length : nullptr));
      break;
    }
    case 5: {
      const std::uint32_t raw = in.Take<std::uint32_t>();
      const int value = static_cast<int>(raw);
      switch (in.Pick(6)) {
        case 0: Checked(spectrel_set_mode(c, static_cast<int>(raw % 8) - 1)); break;
        case 1: Checked(spectrel_set_window(c, static_cast<int>(raw % 7) - 1)); break;
        case 2: Checked(spectrel_set_border(c, static_cast<int>(raw % 6) - 1)); break;
        case 3: Checked(spectrel_set_analysis_size(c, in.Flag() ? 64 << 2 * (raw % 5) : value)); break;
        case 4: Checked(spectrel_set_grid(c, value)); break;
        default: Checked(spectrel_set_scales(c, value & 1, value & 2)); break;
      }
      break;
    }
    case 6: Checked(spectrel_set_color(c, static_cast<int>(in.Pick(9)) - 1, in.Take<std::uint32_t>() >> in.Pick(9)));
      break;
    case 7: {
      int a = 0, b = 0;
      uint32_t rgb = 0;
      double low = 0, high = 0;
      Checked(spectrel_get_mode(c, in.Flag() ? &a : nullptr));
      Checked(spectrel_get_scales(c, &a, &b));
      Checked(spectrel_get_color(c, static_cast<int>(in.Pick(8)), &rgb));
      Checked(spectrel_get_level_range(c, &low, &high));
      Checked(spectrel_size(c, &a, &b));
      Checked(spectrel_get_format(c, &a, &b));
      break;
    }
    case 8: Checked(spectrel_set_level_range(c, static_cast<std::int16_t>(in.Take<std::uint16_t>()) / 10.0,
                                             static_cast<std::int16_t>(in.Take<std::uint16_t>()) / 10.0));
      break;
    case 9: {
      // Bytes of a saved control: a real one of another control, or the input's.
      std::vector<unsigned char> bytes;
      if (in.Flag()) {
        void* saved = nullptr;
        size_t size = 0;
        if (spectrel_save(s.controls[in.Pick(Controls)], static_cast<int>(in.Pick(3)), &saved, &size) == SPECTREL_OK) {
          bytes.assign(static_cast<unsigned char*>(saved), static_cast<unsigned char*>(saved) + size);
          spectrel_free(saved);
          if (!bytes.empty()) bytes[in.Pick(static_cast<unsigned>(bytes.size()))] ^= in.Take<std::uint8_t>();
        }
      } else {
        for (unsigned n = in.Pick(200); n > 0; --n) bytes.push_back(in.Take<std::uint8_t>());
      }
      Checked(spectrel_load(c, bytes.empty() ? nullptr : bytes.data(), bytes.size()));
      break;
    }
    case 10: Checked(spectrel_load_file(c, in.Flag() ? "/nonexistent/saved.cfb" : "")); break;
    case 11: Checked(spectrel_set_format(c, static_cast<int>(in.Take<std::uint32_t>() % 200000), static_cast<int>(in.Pick(4))));
      break;
    case 12:
    case 13: {
      const size_t frames = in.Pick(6000);
      std::vector<std::int16_t> samples(2 * frames + 1);
      for (std::size_t i = 0; i < samples.size() && in.RestSize(); i += 97) samples[i] = static_cast<std::int16_t>(in.Take<std::uint16_t>());
      Checked(spectrel_push_s16(c, in.Flag() ? nullptr : samples.data(), frames));
      break;
    }
    case 14: {
      const size_t frames = in.Pick(3000);
      std::vector<float> samples(2 * frames + 1);
      for (std::size_t i = 0; i < samples.size() && in.RestSize(); i += 89) {
        const std::uint32_t bits = in.Take<std::uint32_t>();
        std::memcpy(&samples[i], &bits, sizeof bits);  // NaN, infinities and all
      }
      Checked(spectrel_push_f32(c, samples.data(), frames));
      break;
    }
    case 15: Checked(spectrel_set_block_frames(c, static_cast<int>(in.Take<std::uint32_t>() % (1 << 21)) - 1)); break;
    case 16: {
      // Moments within a few seconds, so that an input runs quickly; sometimes nonsense.
      const std::int64_t den = in.Flag() ? static_cast<std::int64_t>(in.Take<std::uint16_t>()) - 2 : 30;
      const std::int64_t num = static_cast<std::int64_t>(in.Pick(400)) - 2;
      Checked(spectrel_advance(c, num, den));
      break;
    }
    case 17: {
      int64_t frames = 0;
      Checked(spectrel_audio_needed(c, in.Pick(100), static_cast<std::int64_t>(in.Pick(40)) - 1, &frames));
      break;
    }
    case 18: Checked(spectrel_end_audio(c, in.Flag())); break;
    case 19: Checked(spectrel_restart_audio(c, static_cast<std::int64_t>(in.Pick(5000)) - 1)); break;
    case 20: Checked(spectrel_set_live(c, in.Flag())); break;
    case 21: {
      int fd = -1;
      Checked(spectrel_fd(c, in.Flag() ? &fd : nullptr));
      Checked(spectrel_dispatch(c));
      break;
    }
    case 22: {
      // A buffer as big as the arguments claim, at any offset and stride.
      int width = 0, height = 0;
      if (spectrel_size(c, &width, &height) != SPECTREL_OK) {
        width = 100;
        height = 60;
      }
      if (in.Flag()) width += static_cast<int>(in.Pick(3)) - 1;
      const std::size_t stride = static_cast<std::size_t>(width) * 4 + in.Pick(9);
      const std::size_t offset = in.Pick(4);
      std::vector<unsigned char> memory(offset + stride * static_cast<std::size_t>(height > 0 ? height : 1) + 8);
      Checked(spectrel_draw(c, memory.data() + offset, width, height, in.Flag() ? stride - in.Pick(8) : stride,
                            static_cast<int>(in.Pick(6)) - 1));
      break;
    }
    case 23: {
      std::vector<float> levels(in.Pick(9000));
      size_t count = 0;
      Checked(spectrel_levels(c, static_cast<int>(in.Pick(4)) - 1, static_cast<int>(in.Pick(3)),
                              levels.empty() ? nullptr : levels.data(), levels.size(), &count));
      break;
    }
    case 24: Checked(spectrel_pointer(c, static_cast<int>(in.Pick(5)) - 1, static_cast<int>(in.Take<std::uint16_t>()) - 200,
                                      static_cast<int>(in.Pick(400)) - 100, in.Take<std::uint32_t>()));
      break;
    default: {
      void* saved = nullptr;
      size_t size = 0;
      if (Checked(spectrel_save(c, static_cast<int>(in.Pick(3)), in.Flag() ? &saved : nullptr, &size)) == SPECTREL_OK)
        spectrel_free(saved);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  Session session;
  session.input = &input;
  g_session = &session;
  for (int steps = 0; input.RestSize() > 0 && steps < 64; ++steps) Step(session);
  for (spectrel* control : session.controls) Checked(spectrel_destroy(control));
  g_session = nullptr;
  return 0;
}
