// The spectrel host's side of the control: created through its class factory in a headless
// container, configured through its automation interface, activated in place once, then fed and
// ticked on audio time and drawn through its view, as a container that renders offline does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "OndrelSpectrel2Levels.h"
#include "platform/com/ComPtr.h"
#include "platform/gdi/Gdi.h"

class SpectrelContainer;
struct ControlLevels;

class ControlHost {
 public:
  // Makes this thread the control's apartment; the screen's resolution becomes dpi.
  explicit ControlHost(int dpi = 96);
  ~ControlHost();
  ControlHost(const ControlHost&) = delete;
  ControlHost& operator=(const ControlHost&) = delete;

  // The control's least size in pixels; smaller extents are raised to it.
  static int MinimumWidth();
  static int MinimumHeight();

  // Creates the control through its class factory (from the module or the registered class, see
  // ControlSource.h) and embeds it at width × height pixels.
  bool Create(int width, int height, std::string* error);

  ISpectrel2* Control() const { return m_control.Get(); }
  SpectrelContainer& Container() const { return *m_container; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }

  // A new size in pixels: the extent set for it and read back (Resize), or left as it is, as a
  // loaded control brings it (Place); the parent window and the control's own follow.
  bool Resize(int width, int height, std::string* error);
  bool Place(int width, int height, std::string* error);

  // The input's sample rate and channel count, through SetFormatArray.
  void SetFormat(int rate, int channels);

  // In-place activation in the headless parent and deactivation again: what activation builds is
  // built, and the refresh timer it starts is stopped, so that from then on only the host ticks.
  bool ActivateOnce(std::string* error);
  // Activates, connects an event sink, presses, moves and releases the left button at (x, y) of
  // the control's window, and deactivates. One line per event fired, as an EventRecorder writes.
  bool ProbePointer(int x, int y, std::vector<std::string>* events, std::string* error);

  // One block of interleaved 16-bit frames through SendArray.
  void SendBlock(const std::int16_t* samples, long long frames, int channels);
  // One refresh tick, called by the host.
  void Tick();
  // The control's view drawn into a new bitmap of the control's size; the caller deletes it.
  HBITMAP Draw(std::string* error);

  // Whether the levels can be read: the control answers to the levels interface.
  bool ReadsLevels() const { return m_levels != nullptr; }
  ISpectrel2Levels* Levels() const { return m_levels.Get(); }
  const std::string& Module() const { return m_module; }
  // The latest and the shown (smoothed) levels of every channel, through the levels interface.
  bool ReadLevels(ControlLevels* levels, std::string* error) const;

 private:
  bool m_apartment = false;
  std::unique_ptr<SpectrelContainer> m_container;
  ComPtr<ISpectrel2> m_control;
  ComPtr<ISpectrel2Levels> m_levels;  // the same control's levels, when it offers them
  std::string m_module;             // where the control's code comes from
  int m_width = 0;
  int m_height = 0;
  SAFEARRAY* m_block = nullptr;
  long long m_blockValues = -1;
};
