// The control's analysis engine: the analysis size and the four level buffers, the intake of
// sample blocks, the windowed transform and the refresh tick's smoothing. Of the control's
// properties it keeps only the analysis size, the size of its buffers; each operation is handed
// the others it depends on (the display mode, the frame width, the window function), so that the
// control's one record of its properties stays the only one. It knows nothing of drawing, windows
// or the object model; when a block or a tick changes what is shown it says so through the
// callback its owner gave it.
//
// Errors in the engine. Its operations return status codes and write results through
// out-parameters; nothing throws. Construction does not fail (an engine without its first
// buffers says so in ConstructionStatus); storage and transforms come from Create functions that
// return null when memory runs out. Helpers that cannot fail return nothing.
#pragma once

#include <functional>
#include <memory>

#include "OndrelSpectrel2Constants.h"
#include "platform/Status.h"
#include "platform/ThreadCheck.h"
#include "platform/WinTypes.h"
#include "platform/automation/SafeArray.h"

class AnalysisStorage;

constexpr float SilenceDb = -200.0f;

// What the intake of a block depends on, as the host set it: any 32-bit values.
struct IntakeFormat {
  LONG visType;     // a spectrum mode analyses the block, any other value keeps its samples
  LONG channels;    // samples per frame; 1 is mono, any other width is read as left and right
  LONG windowType;  // the window function the block is weighted with before the transform
};

// All members run on the thread that made the engine (the control's single-threaded apartment);
// nothing here locks, and every operation checks that it runs there.
class AnalysisEngine {
 public:
  // Called, on the engine's thread, whenever a block or a tick changed what the control shows:
  // a block kept as samples or one that reset the buffers, and a tick that moved the levels. A
  // reset or a new size the owner asks for is not announced: the owner knows of it.
  explicit AnalysisEngine(std::function<void()> shownChanged = {});
  virtual ~AnalysisEngine();
  AnalysisEngine(const AnalysisEngine&) = delete;
  AnalysisEngine& operator=(const AnalysisEngine&) = delete;

  // S_OK, or E_OUTOFMEMORY when the first buffers could not be had: such an engine must be
  // destroyed without any other call. Creation asks it before the engine is handed out.
  HRESULT ConstructionStatus() const { return m_storage ? S_OK : E_OUTOFMEMORY; }

  // N, a power of four from 64 to 16384; 1024 at construction, every buffer reset for vtFFTNormal.
  LONG AnalysisSize() const { return m_analysisSize; }
  // The analysis size for a requested one: limited to the property's range, then the nearest
  // power of four on a logarithmic scale, ties going up.
  static LONG SnappedAnalysisSize(LONG requested);
  // New buffers of the snapped size, reset for visType; their old contents are lost even when the
  // size stays. When memory runs out: E_OUTOFMEMORY, and the old size and buffers stay.
  HRESULT Reallocate(LONG requestedSize, LONG visType);
  // A display mode taking the place of another: only a switch between the waveform (0) and a
  // spectrum mode (above 0) makes the buffers' contents meaningless, and resets them for the new
  // one; negative values never cross. Returns whether it reset.
  bool SwitchMode(LONG oldVisType, LONG newVisType);
  // Writes the reset fill of visType (its number times −200) into elements first … N − 1 of all
  // four buffers.
  void ResetBuffers(LONG first, LONG visType);

  // One block of the host's, read straight from its array. A null InpArray and a null *InpArray
  // both count as no array.
  HRESULT SendArray(SAFEARRAY** InpArray, const IntakeFormat& format);
  // The refresh tick: moves the shown levels of the channels of that frame width toward the
  // latest ones, while any is on its way.
  void Tick(LONG channels);
  // Non-zero while the shown levels have not reached the latest ones.
  LONG PendingUpdate() const { return m_pendingUpdate; }

  // The buffers, N elements each: samples of the last block or (spectrum modes) its levels, and
  // the shown levels.
  const float* LeftSamples() const;
  const float* RightSamples() const;
  const float* LeftDisplay() const;
  const float* RightDisplay() const;

  // How many channels have levels for blocks of that frame width: one for mono, two for every
  // other width (the intake and the tick read any width but 1 as left and right).
  static LONG LevelChannels(LONG channels) { return channels == MONO ? 1 : 2; }
  enum class LevelSet { Latest, Shown };
  // Copies bins first … first + count − 1 of channel (0 left, 1 right) into levels. E_POINTER for
  // a null array, E_INVALIDARG for a channel or a range outside what is kept for blocks of that
  // frame width; nothing is written then.
  HRESULT CopyLevels(LevelSet set, LONG channels, LONG channel, LONG first, LONG count, float* levels) const;

 protected:
  // The storage for an analysis size: buffers and the tables made once per size. Null when it
  // cannot be allocated. Overridable so that allocation failure can be exercised.
  virtual std::unique_ptr<AnalysisStorage> CreateStorage(LONG analysisSize);

 private:
  // Tests set levels directly through it; it is defined by them alone.
  friend class AnalysisEngineTestAccess;

  void ShownChanged() {
    if (m_shownChanged) m_shownChanged();
  }

  std::function<void()> m_shownChanged;
  LONG m_analysisSize = Spectrel2Defaults::WindowArraySize;
  LONG m_pendingUpdate = 0;
  std::unique_ptr<AnalysisStorage> m_storage;
  const ThreadOwner m_owner;
};
