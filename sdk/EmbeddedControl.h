// One control of the C API. The host library's ControlHost creates it through its class factory
// in a headless container on the calling thread and drives it through its interfaces; an
// AudioClock cuts the host's audio into blocks and ticks it on audio time, or, live, the control
// runs on its own refresh timer, whose ticks wait in the thread's queue for Dispatch.
//
// Every member runs on the thread that created the object, and returns a SPECTREL_ status with
// a message in *why when it is not SPECTREL_OK. Callbacks are never called from inside the
// control: what it fires is collected and handed on by DeliverCallbacks once the control's own
// code has returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdi.h"
#include "sdk/AudioClock.h"
#include "sdk/PixelFormats.h"
#include "sdk/spectrel.h"
#include "tools/container/Spectrel2EventSink.h"
#include "tools/spectrel/ControlHost.h"
#include "tools/spectrel/SavedControl.h"

class EmbeddedControl final : private AudioClock::Delivery {
 public:
  // module: the control's module; empty for the one installed with the library.
  static int Create(int width, int height, const std::string& module, std::unique_ptr<EmbeddedControl>* out,
                    std::string* why);
  ~EmbeddedControl();
  EmbeddedControl(const EmbeddedControl&) = delete;
  EmbeddedControl& operator=(const EmbeddedControl&) = delete;

  // The handle the host knows it by, for its callbacks.
  void SetHandle(spectrel* handle) { m_handle = handle; }

  ISpectrel2* Control() const { return m_host.Control(); }
  int Width() const { return m_host.Width(); }
  int Height() const { return m_host.Height(); }
  int Resize(int width, int height, std::string* why);

  int Set(const std::string& name, const std::string& value, std::string* why);
  int Get(const std::string& name, std::string* text, std::string* why);
  int Load(const void* bytes, std::size_t size, const std::string& name, std::string* why);
  int LoadFile(const std::string& path, std::string* why);
  int Save(bool compound, std::vector<BYTE>* bytes, std::string* why);

  int SetFormat(int rate, int channels, std::string* why);
  int Rate() const { return m_clock.Rate(); }
  int Channels() const { return m_clock.Channels(); }
  int Push(const std::int16_t* samples, std::size_t frames, std::string* why);
  int Push(const float* samples, std::size_t frames, std::string* why);
  void SetBlockFrames(long long frames) { m_blockFrames = frames; }
  int Advance(long long numerator, long long denominator, std::string* why);
  int AudioNeeded(long long numerator, long long denominator, long long* frames, std::string* why);
  int EndAudio(bool sendPartial, std::string* why);
  int RestartAudio(long long firstBlock, std::string* why);

  bool Live() const { return m_live; }
  int SetLive(bool live, std::string* why);
  int Dispatch(std::string* why);

  int Draw(void* pixels, int width, int height, std::size_t stride, PixelOrder order, std::string* why);
  int Levels(int channel, bool shown, float* levels, std::size_t capacity, std::size_t* count, std::string* why);
  int Pointer(int action, int x, int y, std::uint32_t timeMs, std::string* why);

  void OnPicture(spectrel_picture_fn callback, void* user);
  void OnEvent(spectrel_event_fn callback, void* user);
  // Calls on the control under way on its thread: a callback runs inside one, and from there the
  // control may not be destroyed or its queue pumped again.
  void Enter() { ++m_calls; }
  void Leave() { --m_calls; }
  bool Busy() const { return m_calls > 0; }
  // Hands the host what happened since the last time: the events fired, then a changed picture.
  void DeliverCallbacks();

 private:
  EmbeddedControl();

  // AudioClock::Delivery
  long long BlockFrames() override;
  void Block(const std::int16_t* samples, long long frames) override;
  void Tick() override;

  int ClockResult(AudioClock::Result result, std::string* why);
  int Restore(SavedControl saved, std::string* why);
  // Takes the size the control's extent gives, as spectrel does after a load.
  void FollowExtent();
  HWND ControlWindow() const;
  int DrawView(void* pixels, int width, int height, std::size_t stride, PixelOrder order, std::string* why);
  void Pump();

  ControlHost m_host;
  AudioClock m_clock;
  spectrel* m_handle = nullptr;
  long long m_blockFrames = 0;  // 0: the analysis size
  bool m_live = false;
  HWND m_watchedWindow = nullptr;
  bool m_pictureChanged = false;

  ComPtr<Spectrel2EventSink> m_sink;
  DWORD m_cookie = 0;
  std::vector<spectrel_event> m_events;  // fired, not yet handed on
  spectrel_picture_fn m_onPicture = nullptr;
  void* m_pictureUser = nullptr;
  spectrel_event_fn m_onEvent = nullptr;
  void* m_eventUser = nullptr;
  int m_inCallback = 0;
  int m_calls = 0;

  // What the view is drawn on: a bitmap over the host's buffer when the drawing layer can address
  // it, else one of the control's size that is copied over; kept while the host's buffer, size
  // and stride stay the same.
  struct Surface {
    void* pixels = nullptr;  // null for a bitmap of the control's own
    int width = 0, height = 0;
    std::size_t stride = 0;
    bool operator==(const Surface&) const = default;
  };
  struct DrawingSurface {
    Surface key;
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    HGDIOBJ previous = nullptr;
  };
  void ReleaseSurface();
  DrawingSurface m_surface;
};
