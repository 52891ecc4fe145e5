// The C API's contract: handles, threads, argument checks, messages, properties by name and
// typed, saved controls, audio time, and what it never does (write to the standard streams,
// hold more memory than a control needs).
#include <malloc.h>

#include <functional>
#include <thread>

#include "SpectrelApiSupport.h"

namespace {

using Call = std::function<int(spectrel*)>;

// One call of every function that takes a control, with arguments that are fine for a 600 x 300
// stereo control in audio time.
std::vector<std::pair<std::string, Call>> EveryCall() {
  static std::vector<std::uint32_t> pixels(600 * 300);
  static float levels[8192];
  static short samples[2 * 2048];
  static float floats[2 * 2048];
  static char text[64];
  return {
      {"resize", [](spectrel* c) { return spectrel_resize(c, 600, 300); }},
      {"size", [](spectrel* c) { int w, h; return spectrel_size(c, &w, &h); }},
      {"set", [](spectrel* c) { return spectrel_set(c, "VisType", "vtFFTFire"); }},
      {"get", [](spectrel* c) { return spectrel_get(c, "VisType", text, sizeof text, nullptr); }},
      {"set_mode", [](spectrel* c) { return spectrel_set_mode(c, SPECTREL_MODE_GLASS); }},
      {"get_mode", [](spectrel* c) { int v; return spectrel_get_mode(c, &v); }},
      {"set_window", [](spectrel* c) { return spectrel_set_window(c, SPECTREL_WINDOW_HANNING); }},
      {"get_window", [](spectrel* c) { int v; return spectrel_get_window(c, &v); }},
      {"set_border", [](spectrel* c) { return spectrel_set_border(c, SPECTREL_BORDER_RAISED); }},
      {"get_border", [](spectrel* c) { int v; return spectrel_get_border(c, &v); }},
      {"set_analysis_size", [](spectrel* c) { return spectrel_set_analysis_size(c, 4096); }},
      {"get_analysis_size", [](spectrel* c) { int v; return spectrel_get_analysis_size(c, &v); }},
      {"set_color", [](spectrel* c) { return spectrel_set_color(c, SPECTREL_COLOR_BACK, 0x102030); }},
      {"get_color", [](spectrel* c) { uint32_t v; return spectrel_get_color(c, SPECTREL_COLOR_BACK, &v); }},
      {"set_grid", [](spectrel* c) { return spectrel_set_grid(c, 0); }},
      {"get_grid", [](spectrel* c) { int v; return spectrel_get_grid(c, &v); }},
      {"set_scales", [](spectrel* c) { return spectrel_set_scales(c, 1, 0); }},
      {"get_scales", [](spectrel* c) { int x, y; return spectrel_get_scales(c, &x, &y); }},
      {"set_level_range", [](spectrel* c) { return spectrel_set_level_range(c, -72, -9); }},
      {"get_level_range", [](spectrel* c) { double a, b; return spectrel_get_level_range(c, &a, &b); }},
      {"save", [](spectrel* c) {
         void* bytes = nullptr;
         size_t size = 0;
         const int status = spectrel_save(c, SPECTREL_SAVE_STREAM, &bytes, &size);
         spectrel_free(bytes);
         return status;
       }},
      {"set_format", [](spectrel* c) { return spectrel_set_format(c, 48000, 2); }},
      {"get_format", [](spectrel* c) { int r, ch; return spectrel_get_format(c, &r, &ch); }},
      {"push_s16", [](spectrel* c) { return spectrel_push_s16(c, samples, 2048); }},
      {"push_f32", [](spectrel* c) { return spectrel_push_f32(c, floats, 2048); }},
      {"set_block_frames", [](spectrel* c) { return spectrel_set_block_frames(c, 0); }},
      {"advance", [](spectrel* c) { return spectrel_advance(c, 0, 1); }},
      {"audio_needed", [](spectrel* c) { int64_t f; return spectrel_audio_needed(c, 1, 10, &f); }},
      {"restart_audio", [](spectrel* c) { return spectrel_restart_audio(c, 0); }},
      {"end_audio", [](spectrel* c) { return spectrel_end_audio(c, 0); }},
      {"fd", [](spectrel* c) { int fd; return spectrel_fd(c, &fd); }},
      {"dispatch", [](spectrel* c) { return spectrel_dispatch(c); }},
      {"on_picture", [](spectrel* c) { return spectrel_on_picture(c, nullptr, nullptr); }},
      {"on_event", [](spectrel* c) { return spectrel_on_event(c, nullptr, nullptr); }},
      {"draw", [](spectrel* c) { return spectrel_draw(c, pixels.data(), 600, 300, 2400, SPECTREL_PIXELS_BGRX); }},
      {"levels", [](spectrel* c) { return spectrel_levels(c, 0, SPECTREL_LEVELS_SHOWN, levels, 8192, nullptr); }},
      {"pointer", [](spectrel* c) { return spectrel_pointer(c, SPECTREL_POINTER_MOVE, 10, 10, 0); }},
      {"set_live", [](spectrel* c) { return spectrel_set_live(c, 0); }},
  };
}

TEST(SpectrelApi, TheVersionMacrosAndTheLibraryAgreeWithTheProject) {
  EXPECT_STREQ(spectrel_version(), SPECTREL_VERSION);
  EXPECT_EQ(spectrel_version_number(), SPECTREL_VERSION_NUMBER);
  EXPECT_EQ(SPECTREL_VERSION_NUMBER,
            SPECTREL_VERSION_MAJOR * 1000000 + SPECTREL_VERSION_MINOR * 1000 + SPECTREL_VERSION_PATCH);
  EXPECT_EQ(std::string(SPECTREL_VERSION).rfind(PROJECT_VERSION ".", 0), 0u) << "the project is " PROJECT_VERSION;
}

TEST(SpectrelApi, EveryCallRefusesANullADestroyedAndAForgedHandle) {
  spectrel* destroyed = nullptr;
  ASSERT_EQ(spectrel_create(200, 100, nullptr, &destroyed), SPECTREL_OK);
  ASSERT_EQ(spectrel_destroy(destroyed), SPECTREL_OK);
  spectrel* forged = reinterpret_cast<spectrel*>(std::uintptr_t{0x123456789});
  for (const auto& [name, call] : EveryCall()) {
    for (spectrel* handle : {static_cast<spectrel*>(nullptr), destroyed, forged}) {
      EXPECT_EQ(call(handle), SPECTREL_NO_CONTROL) << name;
      EXPECT_STRNE(spectrel_errmsg(), "no error") << name;
    }
  }
  EXPECT_EQ(spectrel_destroy(destroyed), SPECTREL_NO_CONTROL) << "destroyed twice";
  EXPECT_EQ(spectrel_destroy(nullptr), SPECTREL_OK);
  // A new control in the freed slot does not bring the old handle back to life.
  spectrel* next = nullptr;
  ASSERT_EQ(spectrel_create(200, 100, nullptr, &next), SPECTREL_OK);
  EXPECT_NE(next, destroyed);
  EXPECT_EQ(spectrel_set_mode(destroyed, SPECTREL_MODE_FIRE), SPECTREL_NO_CONTROL);
  EXPECT_EQ(spectrel_destroy(next), SPECTREL_OK);
}

TEST(SpectrelApi, EveryCallFromAnotherThreadIsRefusedAndChangesNothing) {
  spectrel* control = nullptr;
  ASSERT_EQ(spectrel_create(600, 300, nullptr, &control), SPECTREL_OK);
  void* before = nullptr;
  size_t beforeSize = 0;
  ASSERT_EQ(spectrel_save(control, SPECTREL_SAVE_STREAM, &before, &beforeSize), SPECTREL_OK);
  std::thread other([control] {
    for (const auto& [name, call] : EveryCall()) {
      EXPECT_EQ(call(control), SPECTREL_WRONG_THREAD) << name;
      EXPECT_STREQ(spectrel_errmsg(), "the control belongs to another thread") << name;
    }
    EXPECT_EQ(spectrel_destroy(control), SPECTREL_WRONG_THREAD);
  });
  other.join();
  // The other thread's failures are its own: this thread's last call succeeded.
  EXPECT_STREQ(spectrel_errmsg(), "no error");
  void* after = nullptr;
  size_t afterSize = 0;
  ASSERT_EQ(spectrel_save(control, SPECTREL_SAVE_STREAM, &after, &afterSize), SPECTREL_OK);
  EXPECT_EQ(std::string(static_cast<char*>(before), beforeSize), std::string(static_cast<char*>(after), afterSize));
  spectrel_free(before);
  spectrel_free(after);
  EXPECT_EQ(spectrel_destroy(control), SPECTREL_OK);
}

TEST(SpectrelApi, CreationRefusesBadSizesAModuleThatIsNotThereAndANullResult) {
  struct Case {
    int width, height;
    const char* module;
    int status;
  } cases[] = {
      {79, 300, nullptr, SPECTREL_RANGE},   {600, 49, nullptr, SPECTREL_RANGE},
      {8193, 300, nullptr, SPECTREL_RANGE}, {600, -1, nullptr, SPECTREL_RANGE},
      {600, 300, "/nonexistent/OndrelSpectrel2.so", SPECTREL_NO_MODULE},
      {600, 300, "/dev/null", SPECTREL_NO_MODULE},
  };
  for (const Case& c : cases) {
    spectrel* control = reinterpret_cast<spectrel*>(std::uintptr_t{1});
    EXPECT_EQ(spectrel_create(c.width, c.height, c.module, &control), c.status) << c.width << "x" << c.height;
    EXPECT_EQ(control, nullptr) << "a failed creation gives no handle";
    EXPECT_STRNE(spectrel_errmsg(), "no error");
    // A module that does not serve is named as the caller gave it, not as a command's option.
    if (c.module) {
      EXPECT_EQ(std::string(spectrel_errmsg()).rfind(std::string(c.module) + ": ", 0), 0u) << spectrel_errmsg();
    }
  }
  EXPECT_EQ(spectrel_create(600, 300, nullptr, nullptr), SPECTREL_INVALID);
  // The module can be named.
  spectrel* named = nullptr;
  EXPECT_EQ(spectrel_create(SPECTREL_MIN_WIDTH, SPECTREL_MIN_HEIGHT, SPECTREL_MODULE_PATH, &named), SPECTREL_OK)
      << spectrel_errmsg();
  EXPECT_EQ(spectrel_destroy(named), SPECTREL_OK);
}

TEST_F(ApiFixture, BadArgumentsAreRefusedWithTheirStatusAndAMessageAndChangeNothing) {
  std::vector<std::uint32_t> pixels(600 * 300);
  float levels[512];
  size_t size = 0;
  void* bytes = nullptr;
  int value = 0;
  struct Case {
    const char* what;
    int status;
    std::function<int()> call;
  } cases[] = {
      {"a size below the least", SPECTREL_RANGE, [&] { return spectrel_resize(control, 20, 20); }},
      {"null size results", SPECTREL_INVALID, [&] { return spectrel_size(control, nullptr, &value); }},
      {"a null name", SPECTREL_INVALID, [&] { return spectrel_set(control, nullptr, "1"); }},
      {"a null value", SPECTREL_INVALID, [&] { return spectrel_set(control, "VisType", nullptr); }},
      {"a name with =", SPECTREL_UNKNOWN_NAME, [&] { return spectrel_set(control, "VisType=1", "2"); }},
      {"an extent below the least size", SPECTREL_BAD_VALUE, [&] { return spectrel_set(control, "_cx", "0"); }},
      {"an extent above the largest size", SPECTREL_BAD_VALUE, [&] { return spectrel_set(control, "_cy", "99999999"); }},
      {"a text buffer that is null", SPECTREL_INVALID, [&] { return spectrel_get(control, "VisType", nullptr, 4, &size); }},
      {"a mode that is none", SPECTREL_INVALID, [&] { return spectrel_set_mode(control, 6); }},
      {"a window that is none", SPECTREL_INVALID, [&] { return spectrel_set_window(control, -1); }},
      {"a border that is none", SPECTREL_INVALID, [&] { return spectrel_set_border(control, 4); }},
      {"an analysis size that is no power of four", SPECTREL_RANGE, [&] { return spectrel_set_analysis_size(control, 1000); }},
      {"an analysis size too large", SPECTREL_RANGE, [&] { return spectrel_set_analysis_size(control, 65536); }},
      {"a colour that is none", SPECTREL_INVALID, [&] { return spectrel_set_color(control, 7, 0); }},
      {"a colour above 0xFFFFFF", SPECTREL_RANGE, [&] { return spectrel_set_color(control, 0, 0x1000000); }},
      {"a level band upside down", SPECTREL_RANGE, [&] { return spectrel_set_level_range(control, 0, -90); }},
      {"a level band narrower than a step", SPECTREL_RANGE, [&] { return spectrel_set_level_range(control, -0.2, 0); }},
      {"a level that is not a number", SPECTREL_RANGE, [&] { return spectrel_set_level_range(control, NAN, 0); }},
      {"bytes that are null", SPECTREL_INVALID, [&] { return spectrel_load(control, nullptr, 10); }},
      {"no bytes at all", SPECTREL_BAD_SAVED, [&] { return spectrel_load(control, "", 0); }},
      {"a path that is null", SPECTREL_INVALID, [&] { return spectrel_load_file(control, nullptr); }},
      {"a file that is not there", SPECTREL_IO, [&] { return spectrel_load_file(control, "/nonexistent/saved.cfb"); }},
      {"a form that is none", SPECTREL_INVALID, [&] { return spectrel_save(control, 2, &bytes, &size); }},
      {"save results that are null", SPECTREL_INVALID, [&] { return spectrel_save(control, 0, nullptr, &size); }},
      {"a rate of 0", SPECTREL_RANGE, [&] { return spectrel_set_format(control, 0, 2); }},
      {"three channels", SPECTREL_RANGE, [&] { return spectrel_set_format(control, 44100, 3); }},
      {"null samples", SPECTREL_INVALID, [&] { return spectrel_push_s16(control, nullptr, 10); }},
      {"null float samples", SPECTREL_INVALID, [&] { return spectrel_push_f32(control, nullptr, 10); }},
      {"a block of one frame", SPECTREL_RANGE, [&] { return spectrel_set_block_frames(control, 1); }},
      {"a block too long", SPECTREL_RANGE, [&] { return spectrel_set_block_frames(control, (1 << 20) + 1); }},
      {"a denominator of 0", SPECTREL_RANGE, [&] { return spectrel_advance(control, 1, 0); }},
      {"a moment before the start", SPECTREL_RANGE, [&] { return spectrel_advance(control, -1, 1); }},
      {"a moment beyond any audio", SPECTREL_RANGE, [&] { return spectrel_advance(control, INT64_MAX, 1); }},
      {"a first block before the start", SPECTREL_RANGE, [&] { return spectrel_restart_audio(control, -1); }},
      {"a null descriptor result", SPECTREL_INVALID, [&] { return spectrel_fd(control, nullptr); }},
      {"a format that is none", SPECTREL_INVALID, [&] { return spectrel_draw(control, pixels.data(), 600, 300, 2400, 4); }},
      {"null pixels", SPECTREL_INVALID, [&] { return spectrel_draw(control, nullptr, 600, 300, 2400, 0); }},
      {"a buffer of another size", SPECTREL_INVALID, [&] { return spectrel_draw(control, pixels.data(), 300, 600, 1200, 0); }},
      {"a stride shorter than a row", SPECTREL_INVALID, [&] { return spectrel_draw(control, pixels.data(), 600, 300, 2399, 0); }},
      {"a stride past the address space", SPECTREL_INVALID,
       [&] { return spectrel_draw(control, pixels.data(), 600, 300, SIZE_MAX / 2, 0); }},
      {"levels of no kind", SPECTREL_INVALID, [&] { return spectrel_levels(control, 0, 2, levels, 512, &size); }},
      {"a channel that is none", SPECTREL_RANGE, [&] { return spectrel_levels(control, 2, 0, levels, 512, &size); }},
      {"too little room for the levels", SPECTREL_TOO_SMALL, [&] { return spectrel_levels(control, 0, 0, levels, 511, &size); }},
      {"a null levels array", SPECTREL_INVALID, [&] { return spectrel_levels(control, 0, 0, nullptr, 512, &size); }},
      {"a pointer action that is none", SPECTREL_INVALID, [&] { return spectrel_pointer(control, 3, 0, 0, 0); }},
      {"a pointer beyond 16 bits", SPECTREL_RANGE, [&] { return spectrel_pointer(control, 0, 40000, 0, 0); }},
      {"a dispatch in audio time, with nothing to do", SPECTREL_OK, [&] { return spectrel_dispatch(control); }},
  };
  void* saved = nullptr;
  size_t savedSize = 0;
  ASSERT_EQ(spectrel_save(control, SPECTREL_SAVE_STREAM, &saved, &savedSize), SPECTREL_OK);
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), c.status) << c.what << ": " << spectrel_errmsg();
    if (c.status != SPECTREL_OK) {
      EXPECT_STRNE(spectrel_errmsg(), "no error") << c.what;
    }
  }
  EXPECT_EQ(size, 512u) << "too little room still says how much is needed";
  void* after = nullptr;
  size_t afterSize = 0;
  ASSERT_EQ(spectrel_save(control, SPECTREL_SAVE_STREAM, &after, &afterSize), SPECTREL_OK);
  EXPECT_EQ(std::string(static_cast<char*>(saved), savedSize), std::string(static_cast<char*>(after), afterSize))
      << "no refused call changed a property";
  spectrel_free(saved);
  spectrel_free(after);
  int width = 0, height = 0;
  spectrel_size(control, &width, &height);
  EXPECT_EQ(width * 10000 + height, 600 * 10000 + 300);
  EXPECT_STREQ(spectrel_errstr(SPECTREL_TOO_SMALL), "the buffer is too small");
  EXPECT_STREQ(spectrel_errstr(999), "unknown status");
}

TEST_F(ApiFixture, PropertiesByNameTakeAndGiveTheTextFormsOfSet) {
  struct Case {
    const char* name;
    const char* value;
    const char* readBack;
  } cases[] = {
      {"VisType", "vtFFTFire", "vtFFTFire"},
      {"VisType", "1", "vtFFTLinear"},
      {"VisType", "7", "7"},  // a value outside the enumeration is kept as it is
      {"WindowArraySize", "1000", "1024"},  // the control snaps it
      {"WindowFFTType", "fftWindowHamming", "fftWindowHamming"},
      {"BackColor", "0x102030", "0x102030"},
      {"BackColor", "#102030", "0x302010"},  // red first, as toolkits write it
      {"LineColorLeft", "red", "0x0000FF"},
      {"ScaleColor", "2147483663", "0x8000000F"},
      {"GridVisible", "false", "false"},
      {"GridVisible", "true", "true"},
      {"GridVisible", "1", "1"},
      {"GridYMax", "-5", "-5"},
      {"BorderStyle", "bLowered", "bLowered"},
      {"ScaleFont.Name", "DejaVu Sans", "DejaVu Sans"},
      {"ScaleFont.Size", "8.25", "8.25"},
      {"ScaleFont.Bold", "true", "true"},
      {"ScaleFont.Weight", "400", "400"},
      {"ScaleFont.Bold", "false", "false"},
      {"_cx", "10000", "10000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(spectrel_set(control, c.name, c.value), SPECTREL_OK) << c.name << "=" << c.value << ": " << spectrel_errmsg();
    char text[64] = {};
    size_t length = 0;
    EXPECT_EQ(spectrel_get(control, c.name, text, sizeof text, &length), SPECTREL_OK) << c.name;
    EXPECT_STREQ(text, c.readBack) << c.name << "=" << c.value;
    EXPECT_EQ(length, std::strlen(c.readBack));
  }
  // The extent gives the control its size, as a container's would.
  int width = 0, height = 0;
  ASSERT_EQ(spectrel_size(control, &width, &height), SPECTREL_OK);
  EXPECT_EQ(width, 378);  // 10000 HIMETRIC at 96 pixels an inch
  EXPECT_EQ(height, 300);

  struct Refused {
    const char* name;
    const char* value;
    int status;
  } refused[] = {
      {"Bogus", "1", SPECTREL_UNKNOWN_NAME},
      {"SendArray", "1", SPECTREL_UNKNOWN_NAME},  // a method
      {"ScaleFont.Colour", "red", SPECTREL_UNKNOWN_NAME},
      {"ArrayFrequency", "48000", SPECTREL_READ_ONLY},
      {"ArrayChannels", "MONO", SPECTREL_READ_ONLY},
      {"VisType", "vtNothing", SPECTREL_BAD_VALUE},
      {"BackColor", "0x1FFFFFFFF", SPECTREL_BAD_VALUE},
      {"GridYMin", "one", SPECTREL_BAD_VALUE},
      {"ScaleFont", "Arial", SPECTREL_BAD_VALUE},  // an object
      {"ScaleFont.Size", "-3", SPECTREL_BAD_VALUE},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(spectrel_set(control, r.name, r.value), r.status) << r.name << "=" << r.value;
    EXPECT_NE(std::string(spectrel_errmsg()).find(r.name), std::string::npos)
        << "the message names the property: " << spectrel_errmsg();
  }
  char text[64];
  EXPECT_EQ(spectrel_get(control, "Bogus", text, sizeof text, nullptr), SPECTREL_UNKNOWN_NAME);
  EXPECT_EQ(spectrel_get(control, "ScaleFont", text, sizeof text, nullptr), SPECTREL_INVALID);
  EXPECT_EQ(spectrel_get(control, "ArrayFrequency", text, sizeof text, nullptr), SPECTREL_OK);
  EXPECT_STREQ(text, "44100");
  // Too small a buffer: the length needed, and the buffer untouched.
  char small[4] = "abc";
  size_t length = 0;
  EXPECT_EQ(spectrel_get(control, "ScaleFont.Name", small, sizeof small, &length), SPECTREL_TOO_SMALL);
  EXPECT_EQ(length, std::strlen("DejaVu Sans"));
  EXPECT_STREQ(small, "abc");
  EXPECT_EQ(spectrel_get(control, "ScaleFont.Name", nullptr, 0, &length), SPECTREL_TOO_SMALL);
  EXPECT_EQ(length, std::strlen("DejaVu Sans"));
}

TEST_F(ApiFixture, TypedPropertiesReadBackWhatTheySetAndAgreeWithTheNamedOnes) {
  auto named = [&](const char* name) {
    char text[64] = {};
    EXPECT_EQ(spectrel_get(control, name, text, sizeof text, nullptr), SPECTREL_OK) << name;
    return std::string(text);
  };
  int value = -1, x = -1, y = -1;
  ASSERT_EQ(spectrel_set_mode(control, SPECTREL_MODE_KRYPTONITE), SPECTREL_OK);
  EXPECT_EQ(named("VisType"), "vtFFTKryptonite");
  spectrel_get_mode(control, &value);
  EXPECT_EQ(value, SPECTREL_MODE_KRYPTONITE);
  ASSERT_EQ(spectrel_set_window(control, SPECTREL_WINDOW_BARTLETT), SPECTREL_OK);
  EXPECT_EQ(named("WindowFFTType"), "fftWindowBartlett");
  ASSERT_EQ(spectrel_set_border(control, SPECTREL_BORDER_SINGLE), SPECTREL_OK);
  spectrel_get_border(control, &value);
  EXPECT_EQ(value, SPECTREL_BORDER_SINGLE);
  ASSERT_EQ(spectrel_set_analysis_size(control, 16384), SPECTREL_OK);
  spectrel_get_analysis_size(control, &value);
  EXPECT_EQ(value, 16384);

  // Colours go in and out as 0xRRGGBB; the control keeps red in its low byte.
  ASSERT_EQ(spectrel_set_color(control, SPECTREL_COLOR_LEFT, 0xFF8000), SPECTREL_OK);
  EXPECT_EQ(named("LineColorLeft"), "0x0080FF");
  uint32_t rgb = 0;
  spectrel_get_color(control, SPECTREL_COLOR_LEFT, &rgb);
  EXPECT_EQ(rgb, 0xFF8000u);
  // A system colour reads as what it stands for: the scale strips are button face, 192 grey.
  spectrel_get_color(control, SPECTREL_COLOR_SCALE, &rgb);
  EXPECT_EQ(rgb, 0xC0C0C0u);

  ASSERT_EQ(spectrel_set_grid(control, 0), SPECTREL_OK);
  EXPECT_EQ(named("GridVisible"), "false");
  ASSERT_EQ(spectrel_set_scales(control, 0, 1), SPECTREL_OK);
  spectrel_get_scales(control, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 1);

  // The level band as --ymin/--ymax set it: hundredths of the labels' 90 dB scale.
  ASSERT_EQ(spectrel_set_level_range(control, -72, -9), SPECTREL_OK);
  EXPECT_EQ(named("GridYMax"), "80");
  EXPECT_EQ(named("GridYMin"), "10");
  double lowest = 0, highest = 0;
  spectrel_get_level_range(control, &lowest, &highest);
  EXPECT_DOUBLE_EQ(lowest, -72);
  EXPECT_DOUBLE_EQ(highest, -9);
}

TEST_F(ApiFixture, ASavedControlComesBackWholeAndIsTheBytesSpectrelSaves) {
  ASSERT_EQ(spectrel_set(control, "VisType", "vtFFTGlass"), SPECTREL_OK);
  ASSERT_EQ(spectrel_set(control, "ScaleFont.Size", "9"), SPECTREL_OK);
  ASSERT_EQ(spectrel_set_color(control, SPECTREL_COLOR_BACK, 0x202020), SPECTREL_OK);
  for (int form : {SPECTREL_SAVE_COMPOUND, SPECTREL_SAVE_STREAM}) {
    void* bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(spectrel_save(control, form, &bytes, &size), SPECTREL_OK) << spectrel_errmsg();
    const std::string saved(static_cast<char*>(bytes), size);
    spectrel_free(bytes);
    // The same settings through spectrel save give the same bytes.
    const std::string file = form == SPECTREL_SAVE_STREAM ? "doc.bin" : "doc.cfb";
    const Outcome r = Spectrel(std::string("save ") + (form == SPECTREL_SAVE_STREAM ? "--stream " : "") +
                               "--geometry 600x300 --set VisType=vtFFTGlass --set ScaleFont.Size=9 --set BackColor=0x202020" +
                               Quoted(file));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(saved, ReadFile(Path(file))) << file;

    // Loaded into a new control of another size: every property, the size with them.
    spectrel* other = nullptr;
    ASSERT_EQ(spectrel_create(200, 100, nullptr, &other), SPECTREL_OK);
    ASSERT_EQ(spectrel_load(other, saved.data(), saved.size()), SPECTREL_OK) << spectrel_errmsg();
    int width = 0, height = 0;
    spectrel_size(other, &width, &height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(height, 300);
    char text[64];
    spectrel_get(other, "VisType", text, sizeof text, nullptr);
    EXPECT_STREQ(text, "vtFFTGlass");
    spectrel_get(other, "ScaleFont.Size", text, sizeof text, nullptr);
    EXPECT_STREQ(text, "9");
    void* again = nullptr;
    ASSERT_EQ(spectrel_save(other, form, &again, &size), SPECTREL_OK);
    EXPECT_EQ(std::string(static_cast<char*>(again), size), saved) << "saved again unchanged";
    spectrel_free(again);
    // And from the file.
    ASSERT_EQ(spectrel_resize(other, 200, 100), SPECTREL_OK);
    ASSERT_EQ(spectrel_load_file(other, Path(file).c_str()), SPECTREL_OK) << spectrel_errmsg();
    spectrel_size(other, &width, &height);
    EXPECT_EQ(width, 600);
    EXPECT_EQ(spectrel_destroy(other), SPECTREL_OK);
  }

  // A damaged one is refused before anything changes.
  void* bytes = nullptr;
  size_t size = 0;
  ASSERT_EQ(spectrel_save(control, SPECTREL_SAVE_STREAM, &bytes, &size), SPECTREL_OK);
  std::string damaged(static_cast<char*>(bytes), size);
  spectrel_free(bytes);
  ASSERT_EQ(spectrel_set_mode(control, SPECTREL_MODE_LOG), SPECTREL_OK);
  damaged.resize(damaged.size() - 3);
  EXPECT_EQ(spectrel_load(control, damaged.data(), damaged.size()), SPECTREL_BAD_SAVED);
  EXPECT_NE(std::string(spectrel_errmsg()).find("saved control"), std::string::npos) << spectrel_errmsg();
  int mode = -1;
  spectrel_get_mode(control, &mode);
  EXPECT_EQ(mode, SPECTREL_MODE_LOG);
  const std::string wav = "RIFF\x24\0\0\0WAVEfmt ";
  EXPECT_EQ(spectrel_load(control, wav.data(), wav.size()), SPECTREL_BAD_SAVED);
}

TEST_F(ApiFixture, AudioTimeWaitsForTheAudioAMomentNeedsAndNeverGoesBack) {
  const std::vector<short> tone = TwoTones(44100, 44100);
  int64_t needed = 0;
  // Blocks of 1024: a moment at 0.5 s (frame 22050) needs the block from 21504 to 22528.
  ASSERT_EQ(spectrel_audio_needed(control, 1, 2, &needed), SPECTREL_OK);
  EXPECT_EQ(needed, 22528);
  Push(std::vector<short>(tone.begin(), tone.begin() + 2 * 22527), 2);
  EXPECT_EQ(spectrel_advance(control, 1, 2), SPECTREL_NEED_AUDIO);
  EXPECT_NE(std::string(spectrel_errmsg()).find("22528"), std::string::npos) << spectrel_errmsg();
  ASSERT_EQ(spectrel_push_s16(control, tone.data() + 2 * 22527, 1), SPECTREL_OK);
  EXPECT_EQ(spectrel_advance(control, 1, 2), SPECTREL_OK) << spectrel_errmsg();
  EXPECT_EQ(spectrel_advance(control, 1, 2), SPECTREL_OK) << "the same moment again";
  EXPECT_EQ(spectrel_advance(control, 1, 3), SPECTREL_RANGE) << "time does not go back";
  EXPECT_EQ(spectrel_advance(control, 3601, 1), SPECTREL_RANGE) << "more than an hour at once";
  // Live, audio time is not the host's.
  ASSERT_EQ(spectrel_set_live(control, 1), SPECTREL_OK);
  EXPECT_EQ(spectrel_advance(control, 1, 1), SPECTREL_WRONG_CLOCK);
  ASSERT_EQ(spectrel_set_live(control, 0), SPECTREL_OK);
  // At the end of the audio only ticks remain; more audio needs a new start.
  ASSERT_EQ(spectrel_end_audio(control, 0), SPECTREL_OK);
  EXPECT_EQ(spectrel_advance(control, 100, 1), SPECTREL_OK);
  EXPECT_EQ(spectrel_push_s16(control, tone.data(), 10), SPECTREL_MISUSE);
  ASSERT_EQ(spectrel_restart_audio(control, 0), SPECTREL_OK);
  EXPECT_EQ(spectrel_push_s16(control, tone.data(), 10), SPECTREL_OK);
  EXPECT_EQ(spectrel_push_s16(control, tone.data(), 0), SPECTREL_OK);
  EXPECT_EQ(spectrel_push_s16(control, nullptr, 0), SPECTREL_OK) << "nothing to push";
}

TEST_F(ApiFixture, NothingIsEverWrittenToTheStandardStreams) {
  // A program that makes every kind of failure, and a normal run, with its output captured.
  const Outcome r = Run(std::string("exec '") + QUIET_HOST + "'");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(ApiFixture, MemoryStaysBoundedHoweverMuchAudioIsPushedAtOnce) {
  // Three minutes of stereo (32 MB as 16-bit samples, 64 MB as floats) in one push each: the
  // library keeps a bounded look-ahead, not the audio.
  const std::size_t frames = 3 * 60 * 44100;
  std::vector<short> audio(frames * 2, 1000);
  auto inUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<long long>(m.uordblks + m.hblkhd);
  };
  ASSERT_EQ(spectrel_push_s16(control, audio.data(), 4096), SPECTREL_OK);
  const long long before = inUse();
  if (before == 0) GTEST_SKIP() << "the allocator in use (a sanitizer's) does not count what it holds";
  ASSERT_EQ(spectrel_push_s16(control, audio.data(), frames), SPECTREL_OK);
  EXPECT_LT(inUse() - before, 8LL << 20);
  std::vector<float> floats(frames * 2, 0.25f);
  audio.clear();
  audio.shrink_to_fit();
  const long long floatsBefore = inUse();
  ASSERT_EQ(spectrel_push_f32(control, floats.data(), frames), SPECTREL_OK);
  EXPECT_LT(inUse() - floatsBefore, 8LL << 20);
}

}  // namespace
