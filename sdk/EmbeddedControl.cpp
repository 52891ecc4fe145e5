#include "sdk/EmbeddedControl.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "platform/ole/Himetric.h"
#include "sdk/ModulePath.h"
#include "sdk/PictureWatch.h"
#include "tools/container/Container.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/ControlSource.h"
#include "tools/spectrel/PropertyAssignment.h"
#include "tools/spectrel/SavedControl.h"
#include "tools/spectrel/SavedProperties.h"

namespace {

constexpr int Dpi = 96;  // the screen resolution spectrel draws at by default
constexpr const char* FontPrefix = "ScaleFont.";

// The host library's messages name the option they came from; here there is none.
std::string WithoutOption(std::string message) {
  for (const char* option : {"--set: ", "--load: ", "--module "}) {
    if (message.rfind(option, 0) == 0) message.erase(0, std::char_traits<char>::length(option));
  }
  return message;
}

// Why a put by name failed, from the name alone: unknown, read-only, or a value it refused.
int SetFailure(IDispatch* control, const std::string& name) {
  if (IsSavedFormName(name)) return SPECTREL_BAD_VALUE;
  if (name.rfind(FontPrefix, 0) == 0) return SPECTREL_UNKNOWN_NAME;
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(control->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid))) return SPECTREL_UNKNOWN_NAME;
  const PropertyDescription* property = nullptr;
  for (const PropertyDescription& p : Spectrel2Properties)
    if (p.dispid == dispid) property = &p;
  if (!property) return SPECTREL_UNKNOWN_NAME;  // a method
  if (!property->canPut && !property->canPutRef) return SPECTREL_READ_ONLY;
  return SPECTREL_BAD_VALUE;
}

PointerAction ActionOf(int action) {
  switch (action) {
    case SPECTREL_POINTER_PRESS: return PointerAction::LeftDown;
    case SPECTREL_POINTER_RELEASE: return PointerAction::LeftUp;
    default: return PointerAction::Move;
  }
}

}  // namespace

EmbeddedControl::EmbeddedControl() : m_host(Dpi), m_clock(*this) {}

EmbeddedControl::~EmbeddedControl() {
  if (m_watchedWindow) picture_watch::Forget(m_watchedWindow);
  if (m_sink && m_cookie && Control()) m_sink->Disconnect(Control(), m_cookie);
  if (m_live) m_host.Container().Deactivate();
  ReleaseSurface();
}

int EmbeddedControl::Create(int width, int height, const std::string& module, std::unique_ptr<EmbeddedControl>* out,
                            std::string* why) {
  std::unique_ptr<EmbeddedControl> control(new EmbeddedControl);
  const std::string path = module.empty() ? InstalledModulePath() : module;
  if (path.empty()) {
    *why = "the library cannot tell where it lies, so its control's module cannot be found (name one)";
    return SPECTREL_NO_MODULE;
  }
  {
    // The module a creation takes is one setting for the whole process; creations on several
    // threads take turns with it.
    static std::mutex creation;
    std::lock_guard guard(creation);
    SetControlModule(path);
    const bool made = control->m_host.Create(width, height, why);
    SetControlModule("");
    if (!made) {
      *why = WithoutOption(*why);
      return SPECTREL_NO_MODULE;
    }
  }
  // As spectrel sets a control up: the input's format, then one activation, from which on the
  // host ticks.
  control->m_host.SetFormat(control->m_clock.Rate(), control->m_clock.Channels());
  if (!control->m_host.ActivateOnce(why)) return SPECTREL_ERROR;

  EmbeddedControl* self = control.get();
  HRESULT hr = Spectrel2EventSink::Create(&control->m_sink);
  if (SUCCEEDED(hr)) {
    auto record = [self](int kind, LONG x, LONG y, LONG xValue, LONG yValue) {
      self->m_events.push_back(spectrel_event{kind, static_cast<int>(x), static_cast<int>(y), xValue, yValue});
    };
    control->m_sink->onMouseMove = [record](LONG x, LONG y, LONG v, LONG l) { record(SPECTREL_EVENT_MOUSE_MOVE, x, y, v, l); };
    control->m_sink->onMouseUp = [record](LONG x, LONG y, LONG v, LONG l) { record(SPECTREL_EVENT_MOUSE_UP, x, y, v, l); };
    control->m_sink->onMouseDown = [record](LONG x, LONG y, LONG v, LONG l) { record(SPECTREL_EVENT_MOUSE_DOWN, x, y, v, l); };
    control->m_sink->onMouseClick = [record](LONG x, LONG y) { record(SPECTREL_EVENT_MOUSE_CLICK, x, y, 0, 0); };
    control->m_sink->onMouseDblClick = [record] { record(SPECTREL_EVENT_MOUSE_DBLCLICK, 0, 0, 0, 0); };
    hr = control->m_sink->Connect(control->Control(), &control->m_cookie);
  }
  if (FAILED(hr)) {
    *why = "the control's events cannot be connected (" + HexStatus(hr) + ")";
    return SPECTREL_ERROR;
  }
  *out = std::move(control);
  return SPECTREL_OK;
}

// ---- size

int EmbeddedControl::Resize(int width, int height, std::string* why) {
  const bool done = m_host.Resize(width, height, why);
  Pump();
  return done ? SPECTREL_OK : SPECTREL_ERROR;
}

void EmbeddedControl::FollowExtent() {
  auto object = m_host.Container().Query<IOleObject>();
  SIZEL extent{};
  if (!object || FAILED(object->GetExtent(DVASPECT_CONTENT, &extent))) return;
  auto pixels = [](LONG himetric, int least) {
    return std::clamp(HimetricToPixels(himetric, Dpi), least, SPECTREL_MAX_SIDE);
  };
  std::string ignored;  // the size stays as it was
  m_host.Place(pixels(extent.cx, SPECTREL_MIN_WIDTH), pixels(extent.cy, SPECTREL_MIN_HEIGHT), &ignored);
  Pump();
}

// ---- properties

int EmbeddedControl::Set(const std::string& name, const std::string& value, std::string* why) {
  if (name.empty() || name.find('=') != std::string::npos) {
    *why = "'" + name + "' is not the name of a property";
    return SPECTREL_UNKNOWN_NAME;
  }
  // The control takes an extent beyond its sizes as the nearest size it has and the value is
  // refused; a refused call changes nothing, so the extent before it comes back.
  const bool extent = name == "_cx" || name == "_cy";
  auto object = m_host.Container().Query<IOleObject>();
  SIZEL before{};
  const bool restorable = extent && object && SUCCEEDED(object->GetExtent(DVASPECT_CONTENT, &before));
  std::string error;
  const bool done = SetPropertyByName(Control(), name + "=" + value, &error);
  if (!done && restorable) object->SetExtent(DVASPECT_CONTENT, &before);
  if (extent) FollowExtent();
  if (!done) {
    *why = WithoutOption(error);
    return SetFailure(Control(), name);
  }
  Pump();
  return SPECTREL_OK;
}

int EmbeddedControl::Get(const std::string& name, std::string* text, std::string* why) {
  std::string error;
  switch (GetPropertyText(Control(), name, text, &error)) {
    case PropertyTextResult::Done: return SPECTREL_OK;
    case PropertyTextResult::UnknownName:
      *why = "'" + name + "' is not a property of the control";
      return SPECTREL_UNKNOWN_NAME;
    case PropertyTextResult::NoTextForm:
      *why = name + " is a font object: read its parts (" + name + ".Name, .Size, .Weight, ...)";
      return SPECTREL_INVALID;
    case PropertyTextResult::Failed: break;
  }
  *why = error;
  return SPECTREL_ERROR;
}

int EmbeddedControl::Load(const void* bytes, std::size_t size, const std::string& name, std::string* why) {
  SavedControl saved;
  if (!ParseSavedControl(static_cast<const BYTE*>(bytes), size, name, &saved, why)) return SPECTREL_BAD_SAVED;
  return Restore(std::move(saved), why);
}

int EmbeddedControl::LoadFile(const std::string& path, std::string* why) {
  SavedControl saved;
  bool unreadable = false;
  if (!ReadSavedControl(path, &saved, why, &unreadable)) return unreadable ? SPECTREL_IO : SPECTREL_BAD_SAVED;
  return Restore(std::move(saved), why);
}

int EmbeddedControl::Restore(SavedControl saved, std::string* why) {
  // Through the control's stream persistence, whichever form held the stream: a control takes a
  // storage of its own once in its life, and a host may load as often as it likes.
  saved.compound = false;
  if (!LoadSavedControl(saved, Control(), why)) return SPECTREL_ERROR;
  FollowExtent();
  return SPECTREL_OK;
}

int EmbeddedControl::Save(bool compound, std::vector<BYTE>* bytes, std::string* why) {
  return SaveControl(Control(), compound, bytes, why) ? SPECTREL_OK : SPECTREL_ERROR;
}

// ---- sound and time

long long EmbeddedControl::BlockFrames() {
  if (m_blockFrames > 0) return m_blockFrames;
  LONG size = 0;
  Control()->get_WindowArraySize(&size);
  return size;
}

void EmbeddedControl::Block(const std::int16_t* samples, long long frames) {
  m_host.SendBlock(samples, frames, m_clock.Channels());
}

void EmbeddedControl::Tick() { m_host.Tick(); }

int EmbeddedControl::ClockResult(AudioClock::Result result, std::string* why) {
  switch (result) {
    case AudioClock::Result::Done: return SPECTREL_OK;
    case AudioClock::Result::NeedAudio:
      *why = "that moment needs audio that has not been pushed yet";
      return SPECTREL_NEED_AUDIO;
    case AudioClock::Result::Past:
      *why = "that moment lies before the current one, or more than an hour of audio after it";
      return SPECTREL_RANGE;
    case AudioClock::Result::Ended:
      *why = "the audio has ended (spectrel_restart_audio starts it again)";
      return SPECTREL_MISUSE;
  }
  return SPECTREL_ERROR;
}

int EmbeddedControl::SetFormat(int rate, int channels, std::string*) {
  m_host.SetFormat(rate, channels);
  m_clock.SetFormat(rate, channels);
  Pump();
  return SPECTREL_OK;
}

int EmbeddedControl::Push(const std::int16_t* samples, std::size_t frames, std::string* why) {
  const int status = ClockResult(m_clock.Push(samples, frames), why);
  if (m_live) Pump();
  return status;
}

int EmbeddedControl::Push(const float* samples, std::size_t frames, std::string* why) {
  const int status = ClockResult(m_clock.PushFloat(samples, frames), why);
  if (m_live) Pump();
  return status;
}

int EmbeddedControl::Advance(long long numerator, long long denominator, std::string* why) {
  if (m_live) {
    *why = "a live control keeps its own time";
    return SPECTREL_WRONG_CLOCK;
  }
  long long moment = 0;
  if (!m_clock.MomentOf(numerator, denominator, &moment)) {
    *why = denominator <= 0 ? "the denominator of a moment must be positive"
                            : "that moment lies before the start of the audio or beyond 2^53 frames";
    return SPECTREL_RANGE;
  }
  const AudioClock::Result result = m_clock.Advance(moment);
  if (result == AudioClock::Result::NeedAudio) {
    *why = "that moment needs " + std::to_string(m_clock.Needed(moment)) + " frames of audio; " +
           std::to_string(m_clock.Pushed()) + " have been pushed";
    return SPECTREL_NEED_AUDIO;
  }
  return ClockResult(result, why);
}

int EmbeddedControl::AudioNeeded(long long numerator, long long denominator, long long* frames, std::string* why) {
  long long moment = 0;
  if (!m_clock.MomentOf(numerator, denominator, &moment)) {
    *why = "that moment is not one of the audio (a denominator that is not positive, or beyond 2^53 frames)";
    return SPECTREL_RANGE;
  }
  *frames = m_live ? 0 : m_clock.Needed(moment);
  return SPECTREL_OK;
}

int EmbeddedControl::EndAudio(bool sendPartial, std::string*) {
  m_clock.End(sendPartial);
  if (m_live) Pump();
  return SPECTREL_OK;
}

int EmbeddedControl::RestartAudio(long long firstBlock, std::string*) {
  m_clock.Restart(firstBlock);
  return SPECTREL_OK;
}

// ---- live

HWND EmbeddedControl::ControlWindow() const { return m_host.Container().ControlWindow(); }

void EmbeddedControl::Pump() { m_host.Container().PumpMessages(); }

int EmbeddedControl::SetLive(bool live, std::string* why) {
  if (live == m_live) return SPECTREL_OK;
  SpectrelContainer& container = m_host.Container();
  if (live) {
    HRESULT hr = container.Activate({0, 0, Width(), Height()});
    HWND window = ControlWindow();
    if (FAILED(hr) || !window) {
      if (SUCCEEDED(hr)) container.Deactivate();
      *why = "the control cannot be activated (" + HexStatus(FAILED(hr) ? hr : E_FAIL) + ")";
      return SPECTREL_ERROR;
    }
    // Shown, the window is painted whenever it needs it, so its picture is always the latest.
    container.ShowParentWindow();
    m_watchedWindow = window;
    picture_watch::Watch(window, &m_pictureChanged);
    m_live = true;
    m_clock.SetLive(true);
    m_pictureChanged = true;
  } else {
    picture_watch::Forget(m_watchedWindow);
    m_watchedWindow = nullptr;
    container.Deactivate();
    m_live = false;
    m_clock.SetLive(false);
  }
  Pump();
  return SPECTREL_OK;
}

int EmbeddedControl::Dispatch(std::string*) {
  Pump();
  return SPECTREL_OK;
}

// ---- drawing

int EmbeddedControl::Draw(void* pixels, int width, int height, std::size_t stride, PixelOrder order, std::string* why) {
  if (!m_live) return DrawView(pixels, width, height, stride, order, why);
  // Live, the window holds what the control last drew.
  GdiPixels shown{};
  HWND window = ControlWindow();
  HBITMAP store = window ? UserGetWindowBitmap(window) : nullptr;
  if (!store || !GdiGetPixels(store, &shown) || shown.width != width || shown.height != height) {
    *why = "the live control's picture cannot be read";
    return SPECTREL_ERROR;
  }
  CopyPixels(shown.bits, shown.stride, pixels, width, height, stride, order);
  return SPECTREL_OK;
}

int EmbeddedControl::DrawView(void* pixels, int width, int height, std::size_t stride, PixelOrder order,
                              std::string* why) {
  // The host's buffer is the surface when the drawing layer can address it; otherwise the view
  // is drawn into a bitmap of the control's size and copied over.
  const bool direct = reinterpret_cast<std::uintptr_t>(pixels) % 4 == 0 && stride % 4 == 0 && stride <= INT_MAX;
  const Surface wanted{direct ? pixels : nullptr, width, height, direct ? stride : 0};
  // A host usually draws into the same buffer again and again: the surface over it stays.
  if (!m_surface.dc || !(m_surface.key == wanted)) {
    ReleaseSurface();
    m_surface.bitmap = direct ? GdiCreateBitmapOnPixels(pixels, width, height, static_cast<int>(stride))
                              : GdiCreateBitmap(width, height);
    m_surface.dc = m_surface.bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    if (m_surface.dc) {
      m_surface.previous = SelectObject(m_surface.dc, m_surface.bitmap);
      m_surface.key = wanted;
    }
  }
  const HRESULT hr = m_surface.dc ? m_host.Container().DrawView(m_surface.dc, {0, 0, width, height}) : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    *why = "the view cannot be drawn (" + HexStatus(hr) + ")";
    return hr == E_OUTOFMEMORY ? SPECTREL_NO_MEMORY : SPECTREL_ERROR;
  }
  if (direct) {
    ConvertInPlace(pixels, width, height, stride, order);
  } else {
    GdiPixels drawn{};
    GdiGetPixels(m_surface.bitmap, &drawn);
    CopyPixels(drawn.bits, drawn.stride, pixels, width, height, stride, order);
  }
  return SPECTREL_OK;
}

void EmbeddedControl::ReleaseSurface() {
  if (m_surface.dc) {
    SelectObject(m_surface.dc, m_surface.previous);
    DeleteDC(m_surface.dc);
  }
  if (m_surface.bitmap) DeleteObject(m_surface.bitmap);
  m_surface = {};
}

// ---- levels

int EmbeddedControl::Levels(int channel, bool shown, float* levels, std::size_t capacity, std::size_t* count,
                            std::string* why) {
  ISpectrel2Levels* source = m_host.Levels();
  if (!source) {
    *why = "the control's module " + m_host.Module() + " gives no levels";
    return SPECTREL_ERROR;
  }
  LONG size = 0, channels = 0;
  HRESULT hr = source->GetAnalysisSize(&size);
  if (SUCCEEDED(hr)) hr = source->GetChannelCount(&channels);
  if (FAILED(hr)) {
    *why = "the control's levels cannot be read (" + HexStatus(hr) + ")";
    return SPECTREL_ERROR;
  }
  if (channel >= channels) {
    *why = "channel " + std::to_string(channel) + " of a control with " + std::to_string(channels);
    return SPECTREL_RANGE;
  }
  const LONG bins = size / 2;
  if (count) *count = static_cast<std::size_t>(bins);
  if (capacity < static_cast<std::size_t>(bins)) {
    *why = "the control holds " + std::to_string(bins) + " levels a channel";
    return SPECTREL_TOO_SMALL;
  }
  hr = shown ? source->GetShownLevels(channel, 0, bins, levels) : source->GetLatestLevels(channel, 0, bins, levels);
  if (FAILED(hr)) {
    *why = "the control's levels cannot be read (" + HexStatus(hr) + ")";
    return SPECTREL_ERROR;
  }
  return SPECTREL_OK;
}

// ---- pointer

int EmbeddedControl::Pointer(int action, int x, int y, std::uint32_t timeMs, std::string* why) {
  SpectrelContainer& container = m_host.Container();
  if (m_live) {
    UserInjectPointer(ControlWindow(), ActionOf(action), x, y, timeMs);
    Pump();
    return SPECTREL_OK;
  }
  // In audio time the control has no window: it gets one for the call, as spectrel's --probe
  // gives it one, and loses it again before any tick of its own can come.
  HRESULT hr = container.Activate({0, 0, Width(), Height()});
  HWND window = ControlWindow();
  if (SUCCEEDED(hr) && window) {
    Pump();
    UserInjectPointer(window, ActionOf(action), x, y, timeMs);
    Pump();
  }
  container.Deactivate();
  Pump();
  if (FAILED(hr) || !window) {
    *why = "the control cannot be activated for pointer input (" + HexStatus(FAILED(hr) ? hr : E_FAIL) + ")";
    return SPECTREL_ERROR;
  }
  return SPECTREL_OK;
}

// ---- callbacks

void EmbeddedControl::OnPicture(spectrel_picture_fn callback, void* user) {
  m_onPicture = callback;
  m_pictureUser = user;
}

void EmbeddedControl::OnEvent(spectrel_event_fn callback, void* user) {
  m_onEvent = callback;
  m_eventUser = user;
}

void EmbeddedControl::DeliverCallbacks() {
  if (m_inCallback) return;
  ++m_inCallback;
  std::vector<spectrel_event> events;
  events.swap(m_events);
  for (const spectrel_event& event : events) {
    if (m_onEvent) m_onEvent(m_eventUser, m_handle, &event);
  }
  if (m_pictureChanged && m_live) {
    m_pictureChanged = false;
    if (m_onPicture) m_onPicture(m_pictureUser, m_handle);
  }
  --m_inCallback;
}
