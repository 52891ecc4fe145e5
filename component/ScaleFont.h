// The control's scale font: the default one it makes itself, or the handle of a font object a
// host gave it. The control owns the first and deletes it; the second belongs to its object,
// which the control keeps referenced, with the handle locked in it, for as long as it draws with
// it. Control's thread only, like the control.
#pragma once

#include "platform/automation/Font.h"
#include "platform/com/ComPtr.h"

class ScaleFont {
 public:
  ScaleFont() = default;
  ~ScaleFont() { Release(); }
  ScaleFont(const ScaleFont&) = delete;
  ScaleFont& operator=(const ScaleFont&) = delete;

  // Null until the default font is made or a font object's handle is taken.
  HFONT Handle() const { return m_handle; }
  // The handle is the default font the control made (and will delete).
  bool IsDefault() const { return m_handle && !m_object; }
  // The font object the handle came from, or null.
  IFont* Object() const { return m_object.Get(); }

  // Makes the default scale font when there is no font yet: the scale font property's default at
  // the vertical resolution of reference (a surface like the one it will be drawn on). A font
  // that cannot be made leaves the handle null; the next pass tries again.
  void MakeDefault(HDC reference);
  // Takes the handle of font's current font in place of whatever was there (deleting the default
  // font), keeping font referenced and the handle locked in it. The font object's error, or E_FAIL
  // when it has no handle, leaves everything as it was.
  HRESULT TakeFrom(ComPtr<IFont> font);
  // Deletes the default font, or lets go of the font object and of the lock on its handle.
  void Release();

 private:
  HFONT m_handle = nullptr;
  ComPtr<IFont> m_object;
  bool m_locked = false;  // m_handle is locked in m_object (AddRefHfont)
};
