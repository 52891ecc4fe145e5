// A control for one fuzz input, made through its class factory in a headless container on the
// target's thread, as a host embeds it, and its view drawn as a container draws it.
#pragma once

#include <algorithm>

#include "OndrelSpectrel2.h"
#include "component/Spectrel2.h"
#include "platform/com/Apartment.h"
#include "tools/container/Container.h"

inline HRESULT FuzzClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Spectrel2)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetClassFactory<CSpectrel2>(riid, ppv);
}

class FuzzControl {
 public:
  // Pictures are kept small so that an input runs in a few milliseconds.
  static constexpr int MaxSide = 400;

  FuzzControl(int width = 120, int height = 80)
      : m_width(std::clamp(width, 1, MaxSide)), m_height(std::clamp(height, 1, MaxSide)), m_container(m_width, m_height) {
    static const bool apartment = SUCCEEDED(CoInitialize(nullptr));
    (void)apartment;
    if (FAILED(m_container.Create(&FuzzClassObject, CLSID_Spectrel2)) || FAILED(m_container.Embed()) ||
        FAILED(m_container.Control()->QueryInterface(IID_ISpectrel2, OutVoid(m_control))))
      __builtin_trap();
    m_container.Resize(m_width, m_height);
  }
  ~FuzzControl() {
    m_control = nullptr;
    m_container.Close();
  }

  ISpectrel2* Control() const { return m_control.Get(); }

  // Draws the view, so that whatever the input set is also drawn.
  void Draw() {
    HBITMAP picture = m_container.DrawViewToBitmap(m_width, m_height, {0, 0, m_width, m_height});
    if (picture) DeleteObject(picture);
  }

 private:
  int m_width, m_height;
  SpectrelContainer m_container;
  ComPtr<ISpectrel2> m_control;
};
