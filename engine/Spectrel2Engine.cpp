#include "engine/Spectrel2Engine.h"

#include <climits>
#include <cmath>

#include "engine/AnalysisStorage.h"
#include "engine/Smoothing.h"

namespace {

// Stores a boolean sign-extended, so true (−1) reads back as −1 and a stored 1 as 1.
LONG StoredBoolean(VARIANT_BOOL value) { return static_cast<LONG>(value); }
VARIANT_BOOL BooleanOf(LONG stored) { return static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(stored & 0xFFFF)); }

template <typename T>
HRESULT Give(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// The analysis size for a requested one: limited to 64 … 16384, then the nearest power of four
// on a logarithmic scale, ties going up.
LONG SnappedAnalysisSize(LONG requested) {
  LONG v = requested < MinAnalysisSize ? MinAnalysisSize : requested > MaxAnalysisSize ? MaxAnalysisSize : requested;
  int e = static_cast<int>(std::log(static_cast<double>(v)) / std::log(4.0) + 0.5);
  return LONG{1} << (2 * e);
}

}  // namespace

CSpectrel2Engine::CSpectrel2Engine() {
  // Construction does not fail. Without its first buffers the engine cannot work: it is left
  // without them, and its creator learns so from ConstructionStatus and destroys it unused.
  m_storage = CreateStorage(m_analysisSize);
  if (!m_storage) return;
  m_storage->SelectWindow(m_windowFFTType);
  m_visType = Spectrel2Defaults::VisType;
  ResetBuffers(0);
}

CSpectrel2Engine::~CSpectrel2Engine() = default;

std::unique_ptr<AnalysisStorage> CSpectrel2Engine::CreateStorage(LONG analysisSize) {
  return AnalysisStorage::Create(analysisSize);
}

HRESULT CSpectrel2Engine::RequestRedraw() {
  ++m_redrawRequests;
  return S_OK;
}

const float* CSpectrel2Engine::LeftSamples() const { return m_storage->LeftSamples(); }
const float* CSpectrel2Engine::RightSamples() const { return m_storage->RightSamples(); }
const float* CSpectrel2Engine::LeftDisplay() const { return m_storage->LeftDisplay(); }
const float* CSpectrel2Engine::RightDisplay() const { return m_storage->RightDisplay(); }
float* CSpectrel2Engine::WritableLeftSamples() { return m_storage->LeftSamples(); }
float* CSpectrel2Engine::WritableRightSamples() { return m_storage->RightSamples(); }
float* CSpectrel2Engine::WritableLeftDisplay() { return m_storage->LeftDisplay(); }
float* CSpectrel2Engine::WritableRightDisplay() { return m_storage->RightDisplay(); }

float CSpectrel2Engine::ResetFill() const {
  // The display mode's number times −200, so every spectrum mode starts from its own depth.
  return static_cast<float>(static_cast<double>(m_visType) * -200.0);
}

void CSpectrel2Engine::ResetBuffers(LONG first) {
  ONDREL_CHECK_THREAD(m_owner);
  const float fill = ResetFill();
  float* buffers[] = {m_storage->LeftSamples(), m_storage->RightSamples(), m_storage->LeftDisplay(),
                      m_storage->RightDisplay()};
  for (LONG i = first < 0 ? 0 : first; i < m_analysisSize; ++i) {
    for (float* b : buffers) b[i] = fill;
  }
}

#define ONDREL_COLOR_PROPERTY(Name, member)                                       \
  HRESULT CSpectrel2Engine::get_##Name(OLE_COLOR* pVal) {                        \
    ONDREL_CHECK_THREAD(m_owner);                                                 \
    return Give(member, pVal);                                                    \
  }                                                                               \
  HRESULT CSpectrel2Engine::put_##Name(OLE_COLOR newVal) {                        \
    ONDREL_CHECK_THREAD(m_owner);                                                 \
    member = newVal;                                                              \
    RequestRedraw();                                                              \
    return S_OK;                                                                  \
  }
ONDREL_COLOR_PROPERTY(BackColor, m_backColor)
ONDREL_COLOR_PROPERTY(GridColor, m_gridColor)
ONDREL_COLOR_PROPERTY(ScaleColor, m_scaleColor)
ONDREL_COLOR_PROPERTY(TextColor, m_textColor)
ONDREL_COLOR_PROPERTY(LineColorLeft, m_lineColorLeft)
ONDREL_COLOR_PROPERTY(LineColorRight, m_lineColorRight)
ONDREL_COLOR_PROPERTY(BorderColor, m_borderColor)
#undef ONDREL_COLOR_PROPERTY

#define ONDREL_BOOLEAN_PROPERTY(Name, member)                                        \
  HRESULT CSpectrel2Engine::get_##Name(VARIANT_BOOL* pVal) {                       \
    ONDREL_CHECK_THREAD(m_owner);                                                   \
    return Give(BooleanOf(member), pVal);                                           \
  }                                                                                 \
  HRESULT CSpectrel2Engine::put_##Name(VARIANT_BOOL newVal) {                       \
    ONDREL_CHECK_THREAD(m_owner);                                                   \
    member = StoredBoolean(newVal);                                                 \
    RequestRedraw();                                                                \
    return S_OK;                                                                    \
  }
ONDREL_BOOLEAN_PROPERTY(GridVisible, m_gridVisible)
ONDREL_BOOLEAN_PROPERTY(ScaleXVisible, m_scaleXVisible)
ONDREL_BOOLEAN_PROPERTY(ScaleYVisible, m_scaleYVisible)
#undef ONDREL_BOOLEAN_PROPERTY

HRESULT CSpectrel2Engine::get_BorderStyle(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_borderStyle, pVal);
}
HRESULT CSpectrel2Engine::put_BorderStyle(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  m_borderStyle = newVal;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::get_GridYMin(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_gridYMin, pVal);
}
HRESULT CSpectrel2Engine::put_GridYMin(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  m_gridYMin = newVal;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::get_GridYMax(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_gridYMax, pVal);
}
HRESULT CSpectrel2Engine::put_GridYMax(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  m_gridYMax = newVal;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::get_ArrayFrequency(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_arrayFrequency, pVal);
}
HRESULT CSpectrel2Engine::get_ArrayChannels(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_arrayChannels, pVal);
}

HRESULT CSpectrel2Engine::get_WindowFFTType(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_windowFFTType, pVal);
}
HRESULT CSpectrel2Engine::put_WindowFFTType(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  // Takes effect with the next block; nothing shown changes, so no redraw.
  m_windowFFTType = newVal;
  m_storage->SelectWindow(newVal);
  return S_OK;
}

HRESULT CSpectrel2Engine::get_VisType(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_visType, pVal);
}
HRESULT CSpectrel2Engine::put_VisType(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  // Only a switch between the waveform (0) and a spectrum mode (above 0) makes the buffers'
  // contents meaningless; negative values never cross.
  const LONG old = m_visType;
  const bool crosses = (old == 0 && newVal > 0) || (old > 0 && newVal == 0);
  m_visType = newVal;
  if (crosses) ResetBuffers(0);
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::get_WindowArraySize(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_analysisSize, pVal);
}
HRESULT CSpectrel2Engine::put_WindowArraySize(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  const LONG n = SnappedAnalysisSize(newVal);
  // The new buffers are had before the old ones go: when memory runs out the control keeps
  // working at its old size and says so, and nothing changes (no redraw).
  std::unique_ptr<AnalysisStorage> storage = CreateStorage(n);
  if (!storage) return E_OUTOFMEMORY;
  storage->SelectWindow(m_windowFFTType);
  m_storage = std::move(storage);
  m_analysisSize = n;
  ResetBuffers(0);
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::SetFormatArray(LONG Frequency, LONG nChannels) {
  ONDREL_CHECK_THREAD(m_owner);
  m_arrayFrequency = Frequency;
  m_arrayChannels = nChannels;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::_OnTimer() {
  ONDREL_CHECK_THREAD(m_owner);
  if (m_pendingUpdate == 0) return S_OK;
  // A rising level closes half the gap per tick, a falling one a quarter. The animation is over
  // once every level agrees with its target in its integer part.
  const LONG count = m_analysisSize / 2;
  bool done = SmoothLevels(m_storage->LeftSamples(), m_storage->LeftDisplay(), count);
  if (m_arrayChannels != MONO) done = SmoothLevels(m_storage->RightSamples(), m_storage->RightDisplay(), count) && done;
  m_pendingUpdate = done ? 0 : 1;
  RequestRedraw();
  return S_OK;
}
