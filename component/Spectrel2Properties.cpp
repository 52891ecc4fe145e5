// The control's properties and methods as the automation and levels interfaces reach them: every
// get and put runs over the property table generated from the IDL, which says where a value is
// kept and what a change does.
#include "component/Spectrel2.h"

#include <cstdint>
#include <string>

namespace {

// Booleans are stored sign-extended, so true (−1) reads back as −1 and a stored 1 as 1; a getter
// gives the low 16 bits of what is stored.
LONG StoredBoolean(VARIANT_BOOL value) { return static_cast<LONG>(value); }
VARIANT_BOOL BooleanOf(LONG stored) { return static_cast<VARIANT_BOOL>(static_cast<std::uint16_t>(stored & 0xFFFF)); }

}  // namespace

void CSpectrel2::CheckPropertyThread(const char* member, const PropertyDescription& property) const {
  // The failure names the member a host called, as every other check does.
  if (!m_owner.IsCurrent()) m_owner.Fail((std::string(member) + property.name).c_str());
}

HRESULT CSpectrel2::ReadProperty(const PropertyDescription& property, OLE_COLOR* value) const {
  CheckPropertyThread("get_", property);
  if (!value) return E_POINTER;
  *value = m_properties.*property.colour;
  return S_OK;
}

HRESULT CSpectrel2::ReadProperty(const PropertyDescription& property, VARIANT_BOOL* value) const {
  CheckPropertyThread("get_", property);
  if (!value) return E_POINTER;
  *value = BooleanOf(m_properties.*property.value);
  return S_OK;
}

HRESULT CSpectrel2::ReadProperty(const PropertyDescription& property, LONG* value) const {
  CheckPropertyThread("get_", property);
  if (!value) return E_POINTER;
  *value = m_properties.*property.value;
  return S_OK;
}

HRESULT CSpectrel2::WriteProperty(const PropertyDescription& property, OLE_COLOR value) {
  CheckPropertyThread("put_", property);
  m_properties.*property.colour = value;
  PropertyChanged(property.change);
  return S_OK;
}

HRESULT CSpectrel2::WriteProperty(const PropertyDescription& property, VARIANT_BOOL value) {
  CheckPropertyThread("put_", property);
  m_properties.*property.value = StoredBoolean(value);
  PropertyChanged(property.change);
  return S_OK;
}

HRESULT CSpectrel2::WriteProperty(const PropertyDescription& property, LONG value) {
  CheckPropertyThread("put_", property);
  LONG& stored = m_properties.*property.value;
  switch (property.change) {
    case PropertyChange::Reallocate: {
      // The size kept is the one the engine snapped the value to. When its buffers cannot be
      // had, the control keeps working at its old size and says so, and nothing is redrawn.
      const HRESULT hr = m_analysis.Reallocate(value, m_properties.visType);
      if (FAILED(hr)) return hr;
      stored = m_analysis.AnalysisSize();
      break;
    }
    case PropertyChange::ResetBuffers: {
      const LONG old = stored;
      stored = value;
      m_analysis.SwitchMode(old, value);
      break;
    }
    case PropertyChange::Redraw:
    case PropertyChange::None:
      stored = value;
      break;
  }
  PropertyChanged(property.change);
  return S_OK;
}

void CSpectrel2::PropertyChanged(PropertyChange change) {
  // A put that changes nothing shown (the window function, used from the next block on) is not
  // drawn; every other is, at once.
  if (change != PropertyChange::None) RequestRedraw();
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
