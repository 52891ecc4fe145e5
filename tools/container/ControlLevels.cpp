#include "tools/container/ControlLevels.h"

#include "platform/Allocation.h"

HRESULT ReadControlLevels(ISpectrel2Levels* levels, ControlLevels* out) {
  if (!levels || !out) return E_POINTER;
  ControlLevels read;
  HRESULT hr = levels->GetAnalysisSize(&read.analysisSize);
  if (SUCCEEDED(hr)) hr = levels->GetSampleRate(&read.rate);
  if (SUCCEEDED(hr)) hr = levels->GetChannelCount(&read.channels);
  if (FAILED(hr)) return hr;
  const LONG bins = read.analysisSize / 2;
  for (LONG channel = 0; channel < read.channels && channel < 2; ++channel) {
    hr = TryAllocate([&] {
      read.latest[channel].resize(static_cast<std::size_t>(bins));
      read.shown[channel].resize(static_cast<std::size_t>(bins));
    });
    if (SUCCEEDED(hr)) hr = levels->GetLatestLevels(channel, 0, bins, read.latest[channel].data());
    if (SUCCEEDED(hr)) hr = levels->GetShownLevels(channel, 0, bins, read.shown[channel].data());
    if (FAILED(hr)) return hr;
  }
  *out = std::move(read);
  return S_OK;
}
