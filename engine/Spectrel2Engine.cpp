#include "engine/Spectrel2Engine.h"

#include <algorithm>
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
  m_storage = CreateStorage(m_properties.analysisSize);
  if (!m_storage) return;
  m_storage->SelectWindow(m_properties.windowFFTType);
  m_properties.visType = Spectrel2Defaults::VisType;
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
  return static_cast<float>(static_cast<double>(m_properties.visType) * -200.0);
}

void CSpectrel2Engine::ResetBuffers(LONG first) {
  ONDREL_CHECK_THREAD(m_owner);
  const float fill = ResetFill();
  float* buffers[] = {m_storage->LeftSamples(), m_storage->RightSamples(), m_storage->LeftDisplay(),
                      m_storage->RightDisplay()};
  for (LONG i = first < 0 ? 0 : first; i < m_properties.analysisSize; ++i) {
    for (float* b : buffers) b[i] = fill;
  }
}

HRESULT CSpectrel2Engine::CopyLevels(LevelSet set, LONG channel, LONG first, LONG count, float* levels) const {
  ONDREL_CHECK_THREAD(m_owner);
  if (!levels) return E_POINTER;
  // The sum is taken in 64 bits, so no first and count wrap round into the kept range.
  const long long end = static_cast<long long>(first) + count;
  if (channel < 0 || channel >= LevelChannels() || first < 0 || count < 0 || end > m_properties.analysisSize / 2)
    return E_INVALIDARG;
  const bool left = channel == 0;
  const float* from = set == LevelSet::Latest ? (left ? m_storage->LeftSamples() : m_storage->RightSamples())
                                              : (left ? m_storage->LeftDisplay() : m_storage->RightDisplay());
  std::copy_n(from + first, count, levels);
  return S_OK;
}

// Properties stored as they are put, each put asking for a redraw.
#define ONDREL_STORED_PROPERTY(Type, Name, field)                                \
  HRESULT CSpectrel2Engine::get_##Name(Type* pVal) {                             \
    ONDREL_CHECK_THREAD(m_owner);                                                \
    return Give(m_properties.field, pVal);                                       \
  }                                                                              \
  HRESULT CSpectrel2Engine::put_##Name(Type newVal) {                            \
    ONDREL_CHECK_THREAD(m_owner);                                                \
    m_properties.field = newVal;                                                 \
    RequestRedraw();                                                             \
    return S_OK;                                                                 \
  }
ONDREL_STORED_PROPERTY(OLE_COLOR, BackColor, backColor)
ONDREL_STORED_PROPERTY(OLE_COLOR, GridColor, gridColor)
ONDREL_STORED_PROPERTY(OLE_COLOR, ScaleColor, scaleColor)
ONDREL_STORED_PROPERTY(OLE_COLOR, TextColor, textColor)
ONDREL_STORED_PROPERTY(OLE_COLOR, LineColorLeft, lineColorLeft)
ONDREL_STORED_PROPERTY(OLE_COLOR, LineColorRight, lineColorRight)
ONDREL_STORED_PROPERTY(OLE_COLOR, BorderColor, borderColor)
ONDREL_STORED_PROPERTY(LONG, BorderStyle, borderStyle)
ONDREL_STORED_PROPERTY(LONG, GridYMin, gridYMin)
ONDREL_STORED_PROPERTY(LONG, GridYMax, gridYMax)
#undef ONDREL_STORED_PROPERTY

#define ONDREL_BOOLEAN_PROPERTY(Name, field)                                         \
  HRESULT CSpectrel2Engine::get_##Name(VARIANT_BOOL* pVal) {                       \
    ONDREL_CHECK_THREAD(m_owner);                                                   \
    return Give(BooleanOf(m_properties.field), pVal);                               \
  }                                                                                 \
  HRESULT CSpectrel2Engine::put_##Name(VARIANT_BOOL newVal) {                       \
    ONDREL_CHECK_THREAD(m_owner);                                                   \
    m_properties.field = StoredBoolean(newVal);                                     \
    RequestRedraw();                                                                \
    return S_OK;                                                                    \
  }
ONDREL_BOOLEAN_PROPERTY(GridVisible, gridVisible)
ONDREL_BOOLEAN_PROPERTY(ScaleXVisible, scaleXVisible)
ONDREL_BOOLEAN_PROPERTY(ScaleYVisible, scaleYVisible)
#undef ONDREL_BOOLEAN_PROPERTY

HRESULT CSpectrel2Engine::get_ArrayFrequency(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_properties.arrayFrequency, pVal);
}
HRESULT CSpectrel2Engine::get_ArrayChannels(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_properties.arrayChannels, pVal);
}

HRESULT CSpectrel2Engine::get_WindowFFTType(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_properties.windowFFTType, pVal);
}
HRESULT CSpectrel2Engine::put_WindowFFTType(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  // Takes effect with the next block; nothing shown changes, so no redraw.
  m_properties.windowFFTType = newVal;
  m_storage->SelectWindow(newVal);
  return S_OK;
}

HRESULT CSpectrel2Engine::get_VisType(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_properties.visType, pVal);
}
HRESULT CSpectrel2Engine::put_VisType(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  // Only a switch between the waveform (0) and a spectrum mode (above 0) makes the buffers'
  // contents meaningless; negative values never cross.
  const LONG old = m_properties.visType;
  const bool crosses = (old == 0 && newVal > 0) || (old > 0 && newVal == 0);
  m_properties.visType = newVal;
  if (crosses) ResetBuffers(0);
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::get_WindowArraySize(LONG* pVal) {
  ONDREL_CHECK_THREAD(m_owner);
  return Give(m_properties.analysisSize, pVal);
}
HRESULT CSpectrel2Engine::put_WindowArraySize(LONG newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  const LONG n = SnappedAnalysisSize(newVal);
  // The new buffers are had before the old ones go: when memory runs out the control keeps
  // working at its old size and says so, and nothing changes (no redraw).
  std::unique_ptr<AnalysisStorage> storage = CreateStorage(n);
  if (!storage) return E_OUTOFMEMORY;
  storage->SelectWindow(m_properties.windowFFTType);
  m_storage = std::move(storage);
  m_properties.analysisSize = n;
  ResetBuffers(0);
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::SetFormatArray(LONG Frequency, LONG nChannels) {
  ONDREL_CHECK_THREAD(m_owner);
  m_properties.arrayFrequency = Frequency;
  m_properties.arrayChannels = nChannels;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2Engine::_OnTimer() {
  ONDREL_CHECK_THREAD(m_owner);
  if (m_pendingUpdate == 0) return S_OK;
  // A rising level closes half the gap per tick, a falling one a quarter. The animation is over
  // once every level agrees with its target in its integer part.
  const LONG count = m_properties.analysisSize / 2;
  bool done = SmoothLevels(m_storage->LeftSamples(), m_storage->LeftDisplay(), count);
  if (m_properties.arrayChannels != MONO) done = SmoothLevels(m_storage->RightSamples(), m_storage->RightDisplay(), count) && done;
  m_pendingUpdate = done ? 0 : 1;
  RequestRedraw();
  return S_OK;
}
