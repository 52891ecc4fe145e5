// What the C API shows is what spectrel shows: pictures pixel for pixel against spectrel render
// at the same moments, levels value for value against spectrel levels, pointer events against
// spectrel render --probe; and every pixel format and stride carries the same picture.
#include <sstream>

#include "SpectrelApiSupport.h"

namespace {

// Feeds audio the way spectrel render --at does: blocks lined up on the moment, the block that
// starts there the last one sent (cut short by the end when the audio ends first).
void FeedUpTo(spectrel* control, const std::vector<short>& samples, int channels, int rate, double at,
              bool asFloats = false) {
  int size = 0;
  ASSERT_EQ(spectrel_get_analysis_size(control, &size), SPECTREL_OK);
  const long long frames = static_cast<long long>(samples.size()) / channels;
  const long long atFrame = std::llround(at * rate);
  ASSERT_EQ(spectrel_restart_audio(control, atFrame % size), SPECTREL_OK);
  const long long last = std::min(frames, atFrame + size);
  if (asFloats) {
    std::vector<float> floats(static_cast<std::size_t>(last * channels));
    for (std::size_t i = 0; i < floats.size(); ++i) floats[i] = samples[i] / 32767.0f;
    ASSERT_EQ(spectrel_push_f32(control, floats.data(), static_cast<size_t>(last)), SPECTREL_OK);
  } else {
    ASSERT_EQ(spectrel_push_s16(control, samples.data(), static_cast<size_t>(last)), SPECTREL_OK);
  }
  ASSERT_EQ(spectrel_end_audio(control, 1), SPECTREL_OK);
  ASSERT_EQ(spectrel_advance(control, atFrame, rate), SPECTREL_OK) << spectrel_errmsg();
}

TEST_F(ApiFixture, PicturesAreThoseOfSpectrelRenderAtTheSameMoment) {
  const std::vector<short> stereo = TwoTones(3 * 44100, 44100);
  WriteSound("stereo.wav", stereo, 2);
  const std::vector<short> mono = Tone(2 * 22050, 440, 22050, 20000);
  WriteSound("mono.wav", mono, 1, 22050);
  struct Case {
    const char* what;
    const char* input;
    const char* options;                   // for spectrel render
    std::vector<std::pair<const char*, const char*>> sets;  // the same through the API
    int width, height;
    double at;
    bool asFloats;
  } cases[] = {
      {"fire bars", "stereo.wav", "--mode fire --window hanning", {{"VisType", "vtFFTFire"}, {"WindowFFTType", "fftWindowHanning"}}, 600, 300, 2.0, false},
      {"the log line with a bigger font and a border", "stereo.wav", "--set ScaleFont.Size=9 --border raised --set WindowArraySize=4096",
       {{"ScaleFont.Size", "9"}, {"BorderStyle", "bRaised"}, {"WindowArraySize", "4096"}}, 800, 400, 0.75, false},
      {"the waveform of a mono tone", "mono.wav", "--mode analog", {{"VisType", "vtAnalog"}}, 400, 200, 1.0, false},
      {"glass from float samples", "stereo.wav", "--mode glass", {{"VisType", "vtFFTGlass"}}, 600, 300, 1.5, true},
      {"kryptonite where the end cuts the block short", "stereo.wav", "--mode kryptonite --grid off",
       {{"VisType", "vtFFTKryptonite"}, {"GridVisible", "false"}}, 320, 240, 2.99, false},
  };
  for (const Case& c : cases) {
    const bool isMono = std::string(c.input) == "mono.wav";
    const std::vector<std::uint32_t> expected =
        Rendered(Quoted(c.input) + " " + c.options + " --at " + std::to_string(c.at) + " --geometry " +
                 std::to_string(c.width) + "x" + std::to_string(c.height));
    spectrel* api = nullptr;
    ASSERT_EQ(spectrel_create(c.width, c.height, nullptr, &api), SPECTREL_OK) << spectrel_errmsg();
    ASSERT_EQ(spectrel_set_format(api, isMono ? 22050 : 44100, isMono ? 1 : 2), SPECTREL_OK);
    for (const auto& [name, value] : c.sets) ASSERT_EQ(spectrel_set(api, name, value), SPECTREL_OK) << name;
    FeedUpTo(api, isMono ? mono : stereo, isMono ? 1 : 2, isMono ? 22050 : 44100, c.at, c.asFloats);
    EXPECT_EQ(Difference(Picture(api), expected, c.width), "") << c.what;
    EXPECT_EQ(spectrel_destroy(api), SPECTREL_OK);
  }
}

TEST_F(ApiFixture, FramesAreThoseOfASpectrelFrameSequenceAtTheSameRate) {
  // Blocks from the start and a frame every 1/30 s, as --raw writes them (RGB, 3 bytes a pixel).
  const std::vector<short> stereo = TwoTones(44100, 44100, 440, 5000);
  WriteSound("stereo.wav", stereo, 2);
  const Outcome r = Spectrel("render" + Quoted("stereo.wav") + " --mode fire --fps 30 --geometry 600x300 --raw" +
                             Quoted("frames.raw"));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string raw = ReadFile(Path("frames.raw"));
  const std::size_t frameBytes = 600 * 300 * 3;
  ASSERT_EQ(raw.size(), 30 * frameBytes);
  ASSERT_EQ(spectrel_set_mode(control, SPECTREL_MODE_FIRE), SPECTREL_OK);
  std::size_t pushed = 0;
  std::vector<unsigned char> rgbx(600 * 300 * 4);
  for (int j = 0; j < 30; ++j) {
    // Audio in pieces of 1000 frames, as much as each frame needs.
    int64_t needed = 0;
    ASSERT_EQ(spectrel_audio_needed(control, j, 30, &needed), SPECTREL_OK);
    while (static_cast<int64_t>(pushed) < needed && pushed < 44100) {
      const std::size_t n = std::min<std::size_t>(1000, 44100 - pushed);
      ASSERT_EQ(spectrel_push_s16(control, stereo.data() + 2 * pushed, n), SPECTREL_OK);
      pushed += n;
    }
    if (pushed == 44100) spectrel_end_audio(control, 0);
    ASSERT_EQ(spectrel_advance(control, j, 30), SPECTREL_OK) << "frame " << j << ": " << spectrel_errmsg();
    ASSERT_EQ(spectrel_draw(control, rgbx.data(), 600, 300, 2400, SPECTREL_PIXELS_RGBX), SPECTREL_OK);
    std::size_t differ = 0;
    for (std::size_t p = 0; p < 600 * 300; ++p) {
      differ += std::memcmp(&rgbx[4 * p], &raw[j * frameBytes + 3 * p], 3) != 0;
    }
    EXPECT_EQ(differ, 0u) << "frame " << j;
  }
}

TEST_F(ApiFixture, EveryPixelFormatAndStrideCarriesTheSamePicture) {
  const std::vector<short> stereo = TwoTones(44100, 44100);
  ASSERT_EQ(spectrel_set_mode(control, SPECTREL_MODE_FIRE), SPECTREL_OK);
  FeedUpTo(control, stereo, 2, 44100, 0.5);
  const std::vector<std::uint32_t> reference = Picture(control);
  constexpr int W = 600, H = 300;
  struct Case {
    const char* what;
    int format;
    std::size_t stride;
    std::size_t offset;  // from a 4-byte boundary
    int red, green, blue, fourth;  // byte positions; fourth's value below
    int fourthValue;
  } cases[] = {
      {"BGRX, rows back to back (the surface itself)", SPECTREL_PIXELS_BGRX, W * 4, 0, 2, 1, 0, 3, 0},
      {"BGRX, padded rows", SPECTREL_PIXELS_BGRX, W * 4 + 64, 0, 2, 1, 0, 3, 0},
      {"BGRX, rows an odd number of bytes apart", SPECTREL_PIXELS_BGRX, W * 4 + 3, 0, 2, 1, 0, 3, 0},
      {"BGRX, an unaligned start", SPECTREL_PIXELS_BGRX, W * 4, 1, 2, 1, 0, 3, 0},
      {"RGBX", SPECTREL_PIXELS_RGBX, W * 4, 0, 0, 1, 2, 3, 0},
      {"RGBX, unaligned and padded", SPECTREL_PIXELS_RGBX, W * 4 + 5, 2, 0, 1, 2, 3, 0},
      {"BGRA", SPECTREL_PIXELS_BGRA, W * 4 + 8, 0, 2, 1, 0, 3, 255},
      {"RGBA", SPECTREL_PIXELS_RGBA, W * 4, 0, 0, 1, 2, 3, 255},
      {"RGBA, unaligned", SPECTREL_PIXELS_RGBA, W * 4, 3, 0, 1, 2, 3, 255},
  };
  constexpr unsigned char Guard = 0xA5;
  for (const Case& c : cases) {
    std::vector<unsigned char> memory(c.offset + c.stride * H + 16, Guard);
    unsigned char* buffer = memory.data() + c.offset;
    ASSERT_EQ(spectrel_draw(control, buffer, W, H, c.stride, c.format), SPECTREL_OK) << c.what << ": " << spectrel_errmsg();
    std::size_t wrong = 0, touched = 0;
    for (int y = 0; y < H; ++y) {
      const unsigned char* row = buffer + y * c.stride;
      for (int x = 0; x < W; ++x) {
        const std::uint32_t p = reference[y * W + x];
        const unsigned char* q = row + 4 * x;
        wrong += q[c.red] != ((p >> 16) & 0xFF) || q[c.green] != ((p >> 8) & 0xFF) || q[c.blue] != (p & 0xFF) ||
                 q[c.fourth] != c.fourthValue;
      }
      for (std::size_t b = W * 4; b < c.stride; ++b) touched += row[b] != Guard;
    }
    for (std::size_t b = 0; b < c.offset; ++b) touched += memory[b] != Guard;
    EXPECT_EQ(wrong, 0u) << c.what;
    EXPECT_EQ(touched, 0u) << c.what << ": bytes outside the rows were written";
  }
}

// spectrel levels' CSV: one line per bin from 1 on, the latest then the shown levels.
struct LevelsTable {
  std::vector<float> latest[2], shown[2];
};

LevelsTable ReadLevelsCsv(const std::string& csv, int channels) {
  LevelsTable table;
  std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::stringstream s(lines[i]);
    std::vector<std::string> cells;
    for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
    for (int ch = 0; ch < channels; ++ch) {
      table.latest[ch].push_back(std::stof(cells[2 + ch]));
      table.shown[ch].push_back(std::stof(cells[2 + channels + ch]));
    }
  }
  return table;
}

TEST_F(ApiFixture, LevelsAreThoseOfSpectrelLevelsAtTheSameMoment) {
  const std::vector<short> stereo = TwoTones(2 * 44100, 44100, 1000, 5000);
  WriteSound("stereo.wav", stereo, 2);
  const std::vector<short> mono = Tone(30000, 700, 16000, 9000);
  WriteSound("mono.wav", mono, 1, 16000);
  struct Case {
    const char* input;
    int rate, channels;
    const char* window;
    int size, windowConstant;
    double at;
  } cases[] = {
      {"stereo.wav", 44100, 2, "hanning", 1024, SPECTREL_WINDOW_HANNING, 1.0},
      {"stereo.wav", 44100, 2, "none", 4096, SPECTREL_WINDOW_NONE, 0.33},
      {"mono.wav", 16000, 1, "welch", 256, SPECTREL_WINDOW_WELCH, 1.5},
  };
  for (const Case& c : cases) {
    const Outcome r = Spectrel("levels" + Quoted(c.input) + " --shown --window " + c.window + " --size " +
                               std::to_string(c.size) + " --at " + std::to_string(c.at));
    ASSERT_EQ(r.status, 0) << r.err;
    const LevelsTable expected = ReadLevelsCsv(r.out, c.channels);
    spectrel* api = nullptr;
    ASSERT_EQ(spectrel_create(600, 300, nullptr, &api), SPECTREL_OK);
    ASSERT_EQ(spectrel_set_format(api, c.rate, c.channels), SPECTREL_OK);
    ASSERT_EQ(spectrel_set_window(api, c.windowConstant), SPECTREL_OK);
    ASSERT_EQ(spectrel_set_analysis_size(api, c.size), SPECTREL_OK);
    FeedUpTo(api, c.input == std::string("mono.wav") ? mono : stereo, c.channels, c.rate, c.at);
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int which : {SPECTREL_LEVELS_LATEST, SPECTREL_LEVELS_SHOWN}) {
        std::vector<float> levels(c.size / 2, 1.0f);
        size_t count = 0;
        ASSERT_EQ(spectrel_levels(api, ch, which, levels.data(), levels.size(), &count), SPECTREL_OK) << spectrel_errmsg();
        ASSERT_EQ(count, static_cast<size_t>(c.size / 2));
        const std::vector<float>& want = which == SPECTREL_LEVELS_LATEST ? expected.latest[ch] : expected.shown[ch];
        ASSERT_EQ(want.size(), count - 1);
        std::size_t differ = 0;
        for (std::size_t k = 1; k < count; ++k) differ += levels[k] != want[k - 1];
        EXPECT_EQ(differ, 0u) << c.input << " " << c.window << " channel " << ch << (which ? " shown" : " latest");
      }
    }
    if (c.channels == 1) {
      float level = 0;
      EXPECT_EQ(spectrel_levels(api, 1, SPECTREL_LEVELS_LATEST, &level, 1, nullptr), SPECTREL_RANGE)
          << "a mono control has no right channel";
    }
    EXPECT_EQ(spectrel_destroy(api), SPECTREL_OK);
  }
}

std::string EventLine(const spectrel_event& e) {
  static const char* const names[] = {"", "MouseMove", "MouseUp", "MouseDown", "MouseClick", "MouseDblClick"};
  std::string line = names[e.kind];
  if (e.kind == SPECTREL_EVENT_MOUSE_DBLCLICK) return line;
  line += " X=" + std::to_string(e.x) + " Y=" + std::to_string(e.y);
  if (e.kind == SPECTREL_EVENT_MOUSE_CLICK) return line;
  return line + " XValue=" + std::to_string(e.x_value) + " YValue=" + std::to_string(e.y_value);
}

void RecordEvent(void* user, spectrel*, const spectrel_event* event) {
  static_cast<std::vector<std::string>*>(user)->push_back(EventLine(*event));
}

TEST_F(ApiFixture, PointerEventsInAudioTimeAreThoseOfSpectrelsProbe) {
  struct Case {
    const char* mode;
    const char* visType;
    int x, y;
  } cases[] = {{"fire", "vtFFTFire", 300, 150}, {"log", "vtFFTNormal", 30, 20}, {"analog", "vtAnalog", 500, 250}};
  std::vector<std::string> events;
  ASSERT_EQ(spectrel_on_event(control, &RecordEvent, &events), SPECTREL_OK);
  for (const Case& c : cases) {
    const Outcome r = Spectrel(std::string("render --mode ") + c.mode + " --probe " + std::to_string(c.x) + "," +
                               std::to_string(c.y));
    ASSERT_EQ(r.status, 0) << r.err;
    events.clear();
    ASSERT_EQ(spectrel_set(control, "VisType", c.visType), SPECTREL_OK);
    for (int action : {SPECTREL_POINTER_PRESS, SPECTREL_POINTER_MOVE, SPECTREL_POINTER_RELEASE})
      ASSERT_EQ(spectrel_pointer(control, action, c.x, c.y, 1000), SPECTREL_OK) << spectrel_errmsg();
    ASSERT_EQ(events.size(), 4u) << "down, move, up, click";
    EXPECT_EQ(Lines(r.out), events) << c.mode;
  }
}

}  // namespace
