// The control's analysis engine: its configuration properties, the analysis size and the four
// level buffers, sample intake and the refresh tick's smoothing. It knows nothing of drawing,
// windows or the object model; the control class derives from it and turns redraw requests into
// render passes.
//
// Errors in the engine. Its properties and methods are the control's boundary: they return status
// codes and write results through out-parameters; nothing throws. Construction does not fail
// (an engine without its first buffers says so in ConstructionStatus); storage and transforms
// come from Create functions that return null when memory runs out (TryAllocate). Helpers that
// cannot fail return nothing.
#pragma once

#include <memory>

#include "OndrelSpectrel2Constants.h"
#include "engine/ControlProperties.h"
#include "platform/Status.h"
#include "platform/ThreadCheck.h"
#include "platform/WinTypes.h"
#include "platform/automation/SafeArray.h"

class AnalysisStorage;

// The engine stores whatever 32-bit value a host puts for a display mode, window function or
// channel count; the automation surface's enumerations name the ones it interprets.
constexpr LONG MinAnalysisSize = 64;
constexpr LONG MaxAnalysisSize = 16384;
constexpr float SilenceDb = -200.0f;

// All members run on the control's thread (its single-threaded apartment), the thread that made
// it; nothing here locks, and every property, method and the tick check that they run there.
class CSpectrel2Engine {
 public:
  CSpectrel2Engine();
  ~CSpectrel2Engine();
  // S_OK, or E_OUTOFMEMORY when the first buffers could not be had: such an engine must be
  // destroyed without any other call. Creation asks it before the engine is handed out.
  HRESULT ConstructionStatus() const { return m_storage ? S_OK : E_OUTOFMEMORY; }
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

  // The levels as hosts read them: bins 0 … N/2 − 1 of one channel, copied out.
  enum class LevelSet { Latest, Shown };
  // How many channels have levels: one for mono blocks, two for every other layout (the
  // smoothing and the intake treat any width but 1 as left and right).
  LONG LevelChannels() const { return m_properties.arrayChannels == MONO ? 1 : 2; }
  // Copies bins first … first + count − 1 of channel (0 left, 1 right) into levels. E_POINTER
  // for a null array, E_INVALIDARG for a channel or a range outside what is kept; nothing is
  // written then.
  HRESULT CopyLevels(LevelSet set, LONG channel, LONG first, LONG count, float* levels) const;

  // Read access for the renderer and the pointer mapping.
  const ControlProperties& Properties() const { return m_properties; }
  LONG AnalysisSize() const { return m_properties.analysisSize; }
  const float* LeftSamples() const;
  const float* RightSamples() const;
  const float* LeftDisplay() const;
  const float* RightDisplay() const;
  LONG PendingUpdate() const { return m_pendingUpdate; }
  OLE_COLOR BackColor() const { return m_properties.backColor; }
  OLE_COLOR GridColor() const { return m_properties.gridColor; }
  OLE_COLOR ScaleColor() const { return m_properties.scaleColor; }
  OLE_COLOR TextColor() const { return m_properties.textColor; }
  OLE_COLOR LineColorLeft() const { return m_properties.lineColorLeft; }
  OLE_COLOR LineColorRight() const { return m_properties.lineColorRight; }
  OLE_COLOR BorderColor() const { return m_properties.borderColor; }
  LONG VisType() const { return m_properties.visType; }
  // The stored 32-bit values; any non-zero value means visible.
  LONG GridVisible() const { return m_properties.gridVisible; }
  LONG ScaleXVisible() const { return m_properties.scaleXVisible; }
  LONG ScaleYVisible() const { return m_properties.scaleYVisible; }
  LONG BorderStyle() const { return m_properties.borderStyle; }
  LONG GridYMin() const { return m_properties.gridYMin; }
  LONG GridYMax() const { return m_properties.gridYMax; }
  LONG WindowFFTType() const { return m_properties.windowFFTType; }
  LONG ArrayFrequency() const { return m_properties.arrayFrequency; }
  LONG ArrayChannels() const { return m_properties.arrayChannels; }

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

  ControlProperties m_properties;
  LONG m_pendingUpdate = 0;
  HFONT m_scaleFont = nullptr;
  std::unique_ptr<AnalysisStorage> m_storage;
  int m_redrawRequests = 0;
  const ThreadOwner m_owner;
};
