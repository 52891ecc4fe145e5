// The control's analysis engine: its configuration properties, the analysis size and the four
// level buffers, sample intake and the refresh tick's smoothing. It knows nothing of drawing,
// windows or the object model; the control class derives from it and turns redraw requests into
// render passes.
#pragma once

#include <memory>

#include "platform/Status.h"
#include "platform/ThreadCheck.h"
#include "platform/WinTypes.h"
#include "platform/automation/SafeArray.h"

class AnalysisStorage;

// Display modes, window functions and channel layouts as the automation surface numbers them.
// The engine stores whatever 32-bit value a host puts; these name the ones it interprets.
namespace EngineConstants {
constexpr LONG VisAnalog = 0;
constexpr LONG VisFFTLinear = 1;
constexpr LONG VisFFTNormal = 2;
constexpr LONG VisFFTKryptonite = 5;
constexpr LONG WindowNone = 0;
constexpr LONG WindowWelch = 1;
constexpr LONG WindowBartlett = 2;
constexpr LONG WindowHanning = 3;
constexpr LONG WindowHamming = 4;
constexpr LONG Mono = 1;
constexpr LONG Stereo = 2;
constexpr LONG MinAnalysisSize = 64;
constexpr LONG MaxAnalysisSize = 16384;
constexpr float SilenceDb = -200.0f;
}  // namespace EngineConstants

// All members run on the control's thread (its single-threaded apartment), the thread that made
// it; nothing here locks, and every property, method and the tick check that they run there.
class CSpectrel2Engine {
 public:
  CSpectrel2Engine();
  ~CSpectrel2Engine();
  CSpectrel2Engine(const CSpectrel2Engine&) = delete;
  CSpectrel2Engine& operator=(const CSpectrel2Engine&) = delete;

  // Properties, in the automation interface's form. Getters given a null result pointer answer
  // E_POINTER and change nothing; every put succeeds, except a WindowArraySize put whose buffers
  // cannot be allocated (E_OUTOFMEMORY, old buffers and size kept).
  HRESULT get_BackColor(OLE_COLOR* pVal);
  HRESULT put_BackColor(OLE_COLOR newVal);
  HRESULT get_GridColor(OLE_COLOR* pVal);
  HRESULT put_GridColor(OLE_COLOR newVal);
  HRESULT get_ScaleColor(OLE_COLOR* pVal);
  HRESULT put_ScaleColor(OLE_COLOR newVal);
  HRESULT get_TextColor(OLE_COLOR* pVal);
  HRESULT put_TextColor(OLE_COLOR newVal);
  HRESULT get_LineColorLeft(OLE_COLOR* pVal);
  HRESULT put_LineColorLeft(OLE_COLOR newVal);
  HRESULT get_LineColorRight(OLE_COLOR* pVal);
  HRESULT put_LineColorRight(OLE_COLOR newVal);
  HRESULT get_BorderColor(OLE_COLOR* pVal);
  HRESULT put_BorderColor(OLE_COLOR newVal);
  HRESULT get_VisType(LONG* pVal);
  HRESULT put_VisType(LONG newVal);
  HRESULT get_GridVisible(VARIANT_BOOL* pVal);
  HRESULT put_GridVisible(VARIANT_BOOL newVal);
  HRESULT get_ScaleXVisible(VARIANT_BOOL* pVal);
  HRESULT put_ScaleXVisible(VARIANT_BOOL newVal);
  HRESULT get_ScaleYVisible(VARIANT_BOOL* pVal);
  HRESULT put_ScaleYVisible(VARIANT_BOOL newVal);
  HRESULT get_BorderStyle(LONG* pVal);
  HRESULT put_BorderStyle(LONG newVal);
  HRESULT get_ArrayFrequency(LONG* pVal);
  HRESULT get_WindowArraySize(LONG* pVal);
  HRESULT put_WindowArraySize(LONG newVal);
  HRESULT get_GridYMin(LONG* pVal);
  HRESULT put_GridYMin(LONG newVal);
  HRESULT get_GridYMax(LONG* pVal);
  HRESULT put_GridYMax(LONG newVal);
  HRESULT get_ArrayChannels(LONG* pVal);
  HRESULT get_WindowFFTType(LONG* pVal);
  HRESULT put_WindowFFTType(LONG newVal);

  HRESULT SetFormatArray(LONG Frequency, LONG nChannels);
  // A null InpArray and a null *InpArray both count as no array.
  HRESULT SendArray(SAFEARRAY** InpArray);
  // The refresh tick: moves the shown levels toward the latest ones.
  HRESULT _OnTimer();

  // Writes the current mode's reset fill into elements first … N − 1 of all four buffers.
  void ResetBuffers(LONG first);

  // Read access for the renderer and the pointer mapping.
  LONG AnalysisSize() const { return m_analysisSize; }
  const float* LeftSamples() const;
  const float* RightSamples() const;
  const float* LeftDisplay() const;
  const float* RightDisplay() const;
  LONG PendingUpdate() const { return m_pendingUpdate; }
  OLE_COLOR BackColor() const { return m_backColor; }
  OLE_COLOR GridColor() const { return m_gridColor; }
  OLE_COLOR ScaleColor() const { return m_scaleColor; }
  OLE_COLOR TextColor() const { return m_textColor; }
  OLE_COLOR LineColorLeft() const { return m_lineColorLeft; }
  OLE_COLOR LineColorRight() const { return m_lineColorRight; }
  OLE_COLOR BorderColor() const { return m_borderColor; }
  LONG VisType() const { return m_visType; }
  // The stored 32-bit values; any non-zero value means visible.
  LONG GridVisible() const { return m_gridVisible; }
  LONG ScaleXVisible() const { return m_scaleXVisible; }
  LONG ScaleYVisible() const { return m_scaleYVisible; }
  LONG BorderStyle() const { return m_borderStyle; }
  LONG GridYMin() const { return m_gridYMin; }
  LONG GridYMax() const { return m_gridYMax; }
  LONG WindowFFTType() const { return m_windowFFTType; }
  LONG ArrayFrequency() const { return m_arrayFrequency; }
  LONG ArrayChannels() const { return m_arrayChannels; }

  // The scale font is held opaquely: the render pass or the font property sets it, and whoever
  // created it deletes it; the engine never does.
  HFONT ScaleFontHandle() const { return m_scaleFont; }
  void SetScaleFontHandle(HFONT font) { m_scaleFont = font; }

  // How many redraws were requested through the base version of RequestRedraw.
  int RedrawRequestCount() const { return m_redrawRequests; }

 protected:
  // The one way a change becomes visible. The control overrides it with the render pass; this
  // version only counts.
  virtual HRESULT RequestRedraw();

  // The storage for an analysis size: buffers and the tables made once per size. Null when it
  // cannot be allocated. Overridable so that allocation failure can be exercised.
  virtual std::unique_ptr<AnalysisStorage> CreateStorage(LONG analysisSize);

  // Write access to the buffers and the flag, for derived classes that restore or inspect state.
  float* WritableLeftSamples();
  float* WritableRightSamples();
  float* WritableLeftDisplay();
  float* WritableRightDisplay();
  void SetPendingUpdate(LONG value) { m_pendingUpdate = value; }

 private:
  float ResetFill() const;

  OLE_COLOR m_backColor = 0x000000;
  OLE_COLOR m_gridColor = 0x707070;
  OLE_COLOR m_scaleColor = 0x8000000F;
  OLE_COLOR m_textColor = 0x80000012;
  OLE_COLOR m_lineColorLeft = 0x40FF40;
  OLE_COLOR m_lineColorRight = 0x40FFFF;
  OLE_COLOR m_borderColor = 0x000000;
  LONG m_visType = EngineConstants::VisFFTNormal;
  LONG m_gridVisible = 1;
  LONG m_scaleXVisible = 1;
  LONG m_scaleYVisible = 1;
  LONG m_borderStyle = 0;
  LONG m_analysisSize = 1024;
  LONG m_gridYMin = 0;
  LONG m_gridYMax = 100;
  LONG m_windowFFTType = EngineConstants::WindowNone;
  LONG m_arrayFrequency = 44100;
  LONG m_arrayChannels = EngineConstants::Stereo;
  LONG m_pendingUpdate = 0;
  HFONT m_scaleFont = nullptr;
  std::unique_ptr<AnalysisStorage> m_storage;
  int m_redrawRequests = 0;
  const ThreadOwner m_owner;
};
