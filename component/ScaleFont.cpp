#include "component/ScaleFont.h"

#include "OndrelSpectrel2Constants.h"
#include "platform/gdi/Gdi.h"

void ScaleFont::MakeDefault(HDC reference) {
  if (m_handle) return;
  // The size is in 1/10000 point, 72 points to the inch; a negative height asks for the character
  // height rather than the cell's.
  const FontPropertyDefault& font = Spectrel2Defaults::ScaleFont;
  const int height = -MulDiv(static_cast<int>(font.size), GetDeviceCaps(reference, LOGPIXELSY), 72 * 10000);
  m_handle =
      CreateFontA(height, 0, 0, 0, font.weight, 0, 0, 0, static_cast<DWORD>(font.charset), 0, 0, 0, 0, font.face);
}

HRESULT ScaleFont::TakeFrom(ComPtr<IFont> font) {
  HFONT handle = nullptr;
  HRESULT hr = font->get_hFont(&handle);
  if (FAILED(hr)) return hr;
  if (!handle) return E_FAIL;
  // The object makes a new handle whenever it is changed and keeps only a few of its old ones, so
  // a host that goes on changing it without putting it again would otherwise leave the control
  // drawing with a deleted font: the handle is locked in it. The new lock is taken before the old
  // one goes, since the two may be the same handle of the same object. An object that cannot lock
  // is still used, as it always was.
  const bool locked = font->AddRefHfont(handle) == S_OK;
  Release();
  m_handle = handle;
  m_object = std::move(font);
  m_locked = locked;
  return S_OK;
}

void ScaleFont::Release() {
  if (m_object) {
    if (m_locked) m_object->ReleaseHfont(m_handle);
  } else if (m_handle) {
    DeleteObject(m_handle);
  }
  m_handle = nullptr;
  m_object.Reset();
  m_locked = false;
}
