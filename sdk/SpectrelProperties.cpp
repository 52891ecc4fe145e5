// The C API: properties by name and typed, and saved controls.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "OndrelSpectrel2Constants.h"
#include "platform/gdi/Gdi.h"
#include "sdk/ApiCall.h"
#include "sdk/spectrel.h"

namespace {

// The level labels and the pointer read GridYMin 0 to GridYMax 100 as 0 to -90 dB.
constexpr double LabelScaleDb = 90.0;
constexpr double LevelLimitDb = 1e6;
constexpr int AnalysisSizes[] = {64, 256, 1024, 4096, 16384};

using ColourPut = HRESULT (STDMETHODCALLTYPE ISpectrel2::*)(OLE_COLOR);
using ColourGet = HRESULT (STDMETHODCALLTYPE ISpectrel2::*)(OLE_COLOR*);
struct ColourProperty {
  ColourPut put;
  ColourGet get;
};
// In the order of the SPECTREL_COLOR_ constants.
constexpr ColourProperty Colours[] = {
    {&ISpectrel2::put_BackColor, &ISpectrel2::get_BackColor},
    {&ISpectrel2::put_GridColor, &ISpectrel2::get_GridColor},
    {&ISpectrel2::put_ScaleColor, &ISpectrel2::get_ScaleColor},
    {&ISpectrel2::put_TextColor, &ISpectrel2::get_TextColor},
    {&ISpectrel2::put_LineColorLeft, &ISpectrel2::get_LineColorLeft},
    {&ISpectrel2::put_LineColorRight, &ISpectrel2::get_LineColorRight},
    {&ISpectrel2::put_BorderColor, &ISpectrel2::get_BorderColor},
};

// 0xRRGGBB and the control's colour value, red in the low byte, turn into each other the same way.
constexpr std::uint32_t SwapRedBlue(std::uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

int Refuse(std::string* why, int status, const std::string& message) {
  *why = message;
  return status;
}

// A typed enumerated property: its put and get, and how many constants it has.
template <class Enum>
int SetEnumerated(spectrel* control, int value, int count, const char* what,
                  HRESULT (STDMETHODCALLTYPE ISpectrel2::*put)(Enum)) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (value < 0 || value >= count)
      return Refuse(why, SPECTREL_INVALID, std::to_string(value) + " is not one of the " + what + " constants");
    (c.Control()->*put)(static_cast<Enum>(value));
    return SPECTREL_OK;
  });
}

template <class Enum>
int GetEnumerated(spectrel* control, int* value, HRESULT (STDMETHODCALLTYPE ISpectrel2::*get)(Enum*)) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!value) return Refuse(why, SPECTREL_INVALID, "the result pointer is null");
    Enum stored{};
    (c.Control()->*get)(&stored);
    *value = static_cast<int>(stored);
    return SPECTREL_OK;
  });
}

}  // namespace

extern "C" {

int spectrel_set(spectrel* control, const char* name, const char* value) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!name || !value) return Refuse(why, SPECTREL_INVALID, "the name or the value is null");
    return c.Set(name, value, why);
  });
}

int spectrel_get(spectrel* control, const char* name, char* text, size_t size, size_t* length) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!name) return Refuse(why, SPECTREL_INVALID, "the name is null");
    if (!text && size > 0) return Refuse(why, SPECTREL_INVALID, "the text buffer is null but its size is not 0");
    std::string value;
    const int status = c.Get(name, &value, why);
    if (status != SPECTREL_OK) return status;
    if (length) *length = value.size();
    if (value.size() >= size)
      return Refuse(why, SPECTREL_TOO_SMALL,
                    std::string(name) + " takes " + std::to_string(value.size() + 1) + " bytes with its NUL");
    std::memcpy(text, value.c_str(), value.size() + 1);
    return SPECTREL_OK;
  });
}

// The header's constants are the control's own enumerations, in number and in value.
static_assert(SPECTREL_MODE_WAVEFORM == vtAnalog && SPECTREL_MODE_LINEAR == vtFFTLinear && SPECTREL_MODE_LOG == vtFFTNormal &&
              SPECTREL_MODE_FIRE == vtFFTFire && SPECTREL_MODE_GLASS == vtFFTGlass &&
              SPECTREL_MODE_KRYPTONITE == vtFFTKryptonite &&
              SPECTREL_MODE_COUNT == std::size(VisTypeConstantsNames));
static_assert(SPECTREL_WINDOW_NONE == fftWindowNone && SPECTREL_WINDOW_WELCH == fftWindowWelch &&
              SPECTREL_WINDOW_BARTLETT == fftWindowBartlett && SPECTREL_WINDOW_HANNING == fftWindowHanning &&
              SPECTREL_WINDOW_HAMMING == fftWindowHamming && SPECTREL_WINDOW_COUNT == std::size(FFTWindowEnumNames));
static_assert(SPECTREL_BORDER_NONE == bNone && SPECTREL_BORDER_SINGLE == bSingle && SPECTREL_BORDER_LOWERED == bLowered &&
              SPECTREL_BORDER_RAISED == bRaised && SPECTREL_BORDER_COUNT == std::size(BorderTypeConstantsNames));

int spectrel_set_mode(spectrel* control, int mode) {
  return SetEnumerated(control, mode, SPECTREL_MODE_COUNT, "SPECTREL_MODE_", &ISpectrel2::put_VisType);
}
int spectrel_get_mode(spectrel* control, int* mode) { return GetEnumerated(control, mode, &ISpectrel2::get_VisType); }
int spectrel_set_window(spectrel* control, int window) {
  return SetEnumerated(control, window, SPECTREL_WINDOW_COUNT, "SPECTREL_WINDOW_", &ISpectrel2::put_WindowFFTType);
}
int spectrel_get_window(spectrel* control, int* window) {
  return GetEnumerated(control, window, &ISpectrel2::get_WindowFFTType);
}
int spectrel_set_border(spectrel* control, int border) {
  return SetEnumerated(control, border, SPECTREL_BORDER_COUNT, "SPECTREL_BORDER_", &ISpectrel2::put_BorderStyle);
}
int spectrel_get_border(spectrel* control, int* border) {
  return GetEnumerated(control, border, &ISpectrel2::get_BorderStyle);
}

int spectrel_set_analysis_size(spectrel* control, int size) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    bool known = false;
    for (int n : AnalysisSizes) known = known || n == size;
    if (!known) return Refuse(why, SPECTREL_RANGE, std::to_string(size) + " is not 64, 256, 1024, 4096 or 16384");
    if (FAILED(c.Control()->put_WindowArraySize(size)))
      return Refuse(why, SPECTREL_NO_MEMORY, "out of memory for the analysis buffers");
    return SPECTREL_OK;
  });
}

int spectrel_get_analysis_size(spectrel* control, int* size) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!size) return Refuse(why, SPECTREL_INVALID, "size is null");
    LONG n = 0;
    c.Control()->get_WindowArraySize(&n);
    *size = static_cast<int>(n);
    return SPECTREL_OK;
  });
}

int spectrel_set_color(spectrel* control, int which, uint32_t rgb) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (which < 0 || which > SPECTREL_COLOR_BORDER)
      return Refuse(why, SPECTREL_INVALID, std::to_string(which) + " is not one of the SPECTREL_COLOR_ constants");
    if (rgb > 0xFFFFFF) return Refuse(why, SPECTREL_RANGE, "a colour is 0xRRGGBB, at most 0xFFFFFF");
    (c.Control()->*Colours[which].put)(SwapRedBlue(rgb));
    return SPECTREL_OK;
  });
}

int spectrel_get_color(spectrel* control, int which, uint32_t* rgb) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (which < 0 || which > SPECTREL_COLOR_BORDER)
      return Refuse(why, SPECTREL_INVALID, std::to_string(which) + " is not one of the SPECTREL_COLOR_ constants");
    if (!rgb) return Refuse(why, SPECTREL_INVALID, "rgb is null");
    OLE_COLOR stored = 0;
    (c.Control()->*Colours[which].get)(&stored);
    COLORREF shown = 0;
    if (FAILED(OleTranslateColor(stored, nullptr, &shown)))
      return Refuse(why, SPECTREL_ERROR, "the colour holds a system colour the platform does not know");
    *rgb = SwapRedBlue(shown);
    return SPECTREL_OK;
  });
}

int spectrel_set_grid(spectrel* control, int shown) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string*) -> int {
    c.Control()->put_GridVisible(shown ? VARIANT_TRUE : VARIANT_FALSE);
    return SPECTREL_OK;
  });
}

int spectrel_get_grid(spectrel* control, int* shown) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!shown) return Refuse(why, SPECTREL_INVALID, "shown is null");
    VARIANT_BOOL grid = 0;
    c.Control()->get_GridVisible(&grid);
    *shown = grid != 0;
    return SPECTREL_OK;
  });
}

int spectrel_set_scales(spectrel* control, int x_shown, int y_shown) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string*) -> int {
    c.Control()->put_ScaleXVisible(x_shown ? VARIANT_TRUE : VARIANT_FALSE);
    c.Control()->put_ScaleYVisible(y_shown ? VARIANT_TRUE : VARIANT_FALSE);
    return SPECTREL_OK;
  });
}

int spectrel_get_scales(spectrel* control, int* x_shown, int* y_shown) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!x_shown || !y_shown) return Refuse(why, SPECTREL_INVALID, "x_shown or y_shown is null");
    VARIANT_BOOL x = 0, y = 0;
    c.Control()->get_ScaleXVisible(&x);
    c.Control()->get_ScaleYVisible(&y);
    *x_shown = x != 0;
    *y_shown = y != 0;
    return SPECTREL_OK;
  });
}

int spectrel_set_level_range(spectrel* control, double lowest_db, double highest_db) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!(std::fabs(lowest_db) <= LevelLimitDb && std::fabs(highest_db) <= LevelLimitDb))
      return Refuse(why, SPECTREL_RANGE, "levels lie within -1e6 to 1e6 dB");
    // The lowest level is the band's lower edge, GridYMax; the highest its upper, GridYMin.
    const double lower = std::round(-lowest_db * 100.0 / LabelScaleDb);
    const double upper = std::round(-highest_db * 100.0 / LabelScaleDb);
    if (!(lowest_db < highest_db) || !(lower > upper))
      return Refuse(why, SPECTREL_RANGE, "the lowest level must lie below the highest, by 0.9 dB at least");
    c.Control()->put_GridYMin(static_cast<LONG>(upper));
    c.Control()->put_GridYMax(static_cast<LONG>(lower));
    return SPECTREL_OK;
  });
}

int spectrel_get_level_range(spectrel* control, double* lowest_db, double* highest_db) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!lowest_db || !highest_db) return Refuse(why, SPECTREL_INVALID, "lowest_db or highest_db is null");
    LONG upper = 0, lower = 0;
    c.Control()->get_GridYMin(&upper);
    c.Control()->get_GridYMax(&lower);
    *lowest_db = -lower * LabelScaleDb / 100.0;
    *highest_db = -upper * LabelScaleDb / 100.0;
    return SPECTREL_OK;
  });
}

int spectrel_load(spectrel* control, const void* bytes, size_t size) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!bytes && size > 0) return Refuse(why, SPECTREL_INVALID, "bytes is null but size is not 0");
    static const unsigned char none = 0;
    return c.Load(bytes ? bytes : &none, size, "the saved control", why);
  });
}

int spectrel_load_file(spectrel* control, const char* path) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!path || !*path) return Refuse(why, SPECTREL_INVALID, "the path is null or empty");
    return c.LoadFile(path, why);
  });
}

int spectrel_save(spectrel* control, int form, void** bytes, size_t* size) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!bytes || !size) return Refuse(why, SPECTREL_INVALID, "bytes or size is null");
    *bytes = nullptr;
    *size = 0;
    if (form != SPECTREL_SAVE_COMPOUND && form != SPECTREL_SAVE_STREAM)
      return Refuse(why, SPECTREL_INVALID, std::to_string(form) + " is not one of the SPECTREL_SAVE_ forms");
    std::vector<BYTE> saved;
    const int status = c.Save(form == SPECTREL_SAVE_COMPOUND, &saved, why);
    if (status != SPECTREL_OK) return status;
    void* copy = std::malloc(saved.empty() ? 1 : saved.size());
    if (!copy) return Refuse(why, SPECTREL_NO_MEMORY, "out of memory for the saved control");
    if (!saved.empty()) std::memcpy(copy, saved.data(), saved.size());
    *bytes = copy;
    *size = saved.size();
    return SPECTREL_OK;
  });
}

void spectrel_free(void* bytes) { std::free(bytes); }

}  // extern "C"
