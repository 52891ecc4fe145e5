// The control's properties and methods as the automation and levels interfaces reach them: every
// get and put runs over the property table generated from the IDL, which says where a value is
// kept and what a change does.
#include "component/Spectrel2.h"

#include <string>

void CSpectrel2::FailOffThread(const char* member, const PropertyDescription& property) const {
  // The failure names the member a host called, as every other check does.
  m_owner.Fail((std::string(member) + property.name).c_str());
}

HRESULT CSpectrel2::PutAnalysisSize(const PropertyDescription& property, LONG value) {
  // When the new buffers cannot be had, the control keeps working at its old size and says so,
  // and nothing is redrawn.
  const HRESULT hr = m_analysis.Reallocate(value, m_properties.visType);
  if (FAILED(hr)) return hr;
  m_properties.*(property.value) = m_analysis.AnalysisSize();
  RequestRedraw();
  return S_OK;
}

// ---- methods

HRESULT CSpectrel2::SetFormatArray(FrequencyConstants Frequency, ChannelsConstants nChannels) {
  ONDREL_CHECK_THREAD(m_owner);
  // Neither value is checked: the intake and the pass read whatever a host declared.
  m_properties.arrayFrequency = Frequency;
  m_properties.arrayChannels = nChannels;
  RequestRedraw();
  return S_OK;
}

HRESULT CSpectrel2::SendArray(SAFEARRAY** InpArray) {
  ONDREL_CHECK_THREAD(m_owner);
  const IntakeFormat format{m_properties.visType, m_properties.arrayChannels, m_properties.windowFFTType};
  return m_analysis.SendArray(InpArray, format);
}

HRESULT CSpectrel2::_OnTimer() {
  ONDREL_CHECK_THREAD(m_owner);
  m_analysis.Tick(m_properties.arrayChannels);
  return S_OK;
}

// ---- ISpectrel2Levels

HRESULT CSpectrel2::GetAnalysisSize(LONG* size) { return get_WindowArraySize(size); }
HRESULT CSpectrel2::GetSampleRate(LONG* rate) { return get_ArrayFrequency(rate); }

HRESULT CSpectrel2::GetChannelCount(LONG* channels) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!channels) return E_POINTER;
  *channels = AnalysisEngine::LevelChannels(m_properties.arrayChannels);
  return S_OK;
}

HRESULT CSpectrel2::GetLatestLevels(LONG channel, LONG first, LONG count, float* levels) {
  ONDREL_CHECK_THREAD(m_owner);
  return m_analysis.CopyLevels(AnalysisEngine::LevelSet::Latest, m_properties.arrayChannels, channel, first, count,
                               levels);
}

HRESULT CSpectrel2::GetShownLevels(LONG channel, LONG first, LONG count, float* levels) {
  ONDREL_CHECK_THREAD(m_owner);
  return m_analysis.CopyLevels(AnalysisEngine::LevelSet::Shown, m_properties.arrayChannels, channel, first, count,
                               levels);
}
