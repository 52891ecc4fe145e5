#include "gst/VisControl.h"

#include "gst/PackedRgb.h"

VisControl::VisControl(const SpectrelLibrary& library, spectrel* control, int width, int height)
    : m_library(library), m_control(control), m_width(width), m_height(height) {}

VisControl::~VisControl() { m_library.destroy(m_control); }

std::unique_ptr<VisControl> VisControl::Create(const SpectrelLibrary& library, int width, int height,
                                               std::string* error) {
  spectrel* control = nullptr;
  if (library.create(width, height, nullptr, &control) != SPECTREL_OK) {
    *error = std::string("the control cannot be made: ") + library.errmsg();
    return nullptr;
  }
  return std::unique_ptr<VisControl>(new VisControl(library, control, width, height));
}

bool VisControl::Failed(const std::string& what, std::string* error) {
  *error = what + ": " + m_library.errmsg();
  return false;
}

bool VisControl::KeepSize(std::string* error) {
  int width = 0, height = 0;
  if (m_library.size(m_control, &width, &height) != SPECTREL_OK) return Failed("size", error);
  if (width == m_width && height == m_height) return true;
  return m_library.resize(m_control, m_width, m_height) == SPECTREL_OK || Failed("size", error);
}

bool VisControl::ApplyAll(const VisSettings& settings, std::string* error) {
  const bool bothLevels = settings.WasSet(PROP_MIN_LEVEL) && settings.WasSet(PROP_MAX_LEVEL);
  for (guint id = PROP_0 + 1; id < PROP_COUNT; ++id) {
    if (!settings.WasSet(id) || !IsControlProperty(id)) continue;
    if (bothLevels && id == PROP_MIN_LEVEL) continue;
    if (bothLevels && id == PROP_MAX_LEVEL) {
      // Together, so that either end may be set first.
      const double low = g_value_get_double(settings.Value(PROP_MIN_LEVEL));
      const double high = g_value_get_double(settings.Value(PROP_MAX_LEVEL));
      if (m_library.set_level_range(m_control, low, high) != SPECTREL_OK)
        return Failed("min-level and max-level", error);
      continue;
    }
    if (!ApplyVisProperty(m_library, m_control, id, settings.Value(id), error)) return false;
  }
  return KeepSize(error);
}

bool VisControl::Apply(guint id, const GValue* value, std::string* error) {
  const bool applied = ApplyVisProperty(m_library, m_control, id, value, error);
  std::string sizeError;
  // Even a failed load or settings line may have changed the size.
  if (!KeepSize(&sizeError) && applied) {
    *error = sizeError;
    return false;
  }
  return applied;
}

bool VisControl::Read(guint id, GValue* value) { return ReadVisProperty(m_library, m_control, id, value); }

int VisControl::AnalysisSize() {
  int size = 0;
  m_library.get_analysis_size(m_control, &size);
  return size;
}

bool VisControl::SetFormat(int rate, int channels, bool isFloat, std::string* error) {
  if (m_library.set_format(m_control, rate, channels) != SPECTREL_OK) return Failed("audio format", error);
  m_channels = channels;
  m_float = isFloat;
  return true;
}

void VisControl::Run(FrameStep& step) {
  auto fail = [&](const std::string& what) {
    step.failed = true;
    Failed(what, &step.error);
  };
  if (step.restart && m_library.restart_audio(m_control, 0) != SPECTREL_OK) return fail("restarting the audio");
  if (step.audioFrames > 0) {
    const std::size_t frames = static_cast<std::size_t>(step.audioFrames);
    const int pushed = m_float ? m_library.push_f32(m_control, static_cast<const float*>(step.audio), frames)
                               : m_library.push_s16(m_control, static_cast<const std::int16_t*>(step.audio), frames);
    if (pushed != SPECTREL_OK) return fail("pushing audio");
  }
  if (step.endAudio && m_library.end_audio(m_control, 0) != SPECTREL_OK) return fail("ending the audio");

  const int advanced = m_library.advance(m_control, step.moment.numerator, step.moment.denominator);
  if (advanced == SPECTREL_NEED_AUDIO) {
    step.reached = false;
  } else if (advanced != SPECTREL_OK) {
    return fail("moving to the frame's moment");
  } else {
    step.reached = true;
  }
  const AudioMoment& target = step.reached ? step.next : step.moment;
  std::int64_t need = 0;
  if (m_library.audio_needed(m_control, target.numerator, target.denominator, &need) != SPECTREL_OK)
    return fail("the audio a frame needs");
  step.need = need;
  if (!step.reached) return;

  if (step.pixels) {
    if (step.width != m_width || step.height != m_height) {
      m_width = step.width;
      m_height = step.height;
      if (m_library.resize(m_control, m_width, m_height) != SPECTREL_OK) return fail("resizing");
    }
    if (!Draw(step)) return fail("drawing");
  }
  step.levelChannels = 0;
  if (step.wantLevels) {
    int mode = 0;
    if (m_library.get_mode(m_control, &mode) != SPECTREL_OK) return fail("mode");
    if (mode == SPECTREL_MODE_WAVEFORM) return;  // samples, not levels
    // The frame stands without its levels: a failure here only leaves its message out.
    for (int channel = 0; channel < m_channels; ++channel) {
      std::vector<float>& levels = step.levels[channel];
      levels.resize(static_cast<std::size_t>(AnalysisSize() / 2));
      std::size_t count = 0;
      if (m_library.levels(m_control, channel, SPECTREL_LEVELS_SHOWN, levels.data(), levels.size(), &count) !=
          SPECTREL_OK) {
        Failed("levels", &step.levelsError);
        return;
      }
      levels.resize(count);
    }
    step.levelChannels = m_channels;
  }
}

bool VisControl::Draw(const FrameStep& step) {
  if (step.format != PackedRgbPixels)
    return m_library.draw(m_control, step.pixels, step.width, step.height, step.stride, step.format) == SPECTREL_OK;
  const std::size_t width = static_cast<std::size_t>(step.width);
  m_unpacked.resize(width * static_cast<std::size_t>(step.height));
  // Drawn as the control draws (BGRx, no pass of the library's own), reordered while packed.
  if (m_library.draw(m_control, m_unpacked.data(), step.width, step.height, width * 4, SPECTREL_PIXELS_BGRX) !=
      SPECTREL_OK)
    return false;
  for (int y = 0; y < step.height; ++y) {
    PackRgbRow(m_unpacked.data() + static_cast<std::size_t>(y) * width,
               static_cast<std::uint8_t*>(step.pixels) + static_cast<std::size_t>(y) * step.stride, width);
  }
  return true;
}
