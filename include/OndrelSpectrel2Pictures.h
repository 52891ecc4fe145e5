// The control's pictures interface: the control's view at one moment taken as a value, to be
// drawn later and on any thread, for hosts that draw many frames at once (a frame sequence spread
// over several cores while the control's thread goes on analysing and ticking). A further
// interface of the control, reached through QueryInterface from any of its interfaces; it is not
// part of the automation surface (no dispatch, nothing in the type library, nothing saved).
//
// Binary contracts like every interface here: pure virtual members in this order, no data. Every
// member returns a status code and writes its results through its pointers:
//   E_POINTER      a pointer argument is null
//   E_INVALIDARG   a size of no width or height, or one wider or taller than 32767 pixels
//   E_OUTOFMEMORY  the picture could not be made
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/gdi/Gdi.h"

inline constexpr IID IID_ISpectrel2Picture = {0x559AB93F, 0x1843, 0x4396, {0xB2, 0x70, 0xAC, 0x13, 0x2E, 0xE8, 0x10, 0xC5}};
inline constexpr IID IID_ISpectrel2Pictures = {0xA38BA585, 0xD58D, 0x426D, {0x9E, 0xA8, 0x3F, 0x1D, 0x67, 0x51, 0xE2, 0x10}};

// The control's view at the moment it was taken, at the size it was taken for. Its references
// may be added and released on any thread; it keeps what it draws with (its levels, its scale
// font, the gradient tables) until its last reference goes, whatever the control does meanwhile,
// and may outlive the control.
struct ISpectrel2Picture : IUnknown {
  // Draws the picture with its top left corner at (x, y) of target: the pixels the control's view
  // drawn into bounds of the picture's size at that place would have had at that moment. Any
  // thread; several threads may draw one picture at once, each into a surface of its own.
  STDMETHOD(Draw)(HDC target, LONG x, LONG y) PURE;
  // The size the picture was taken for, in pixels.
  STDMETHOD(GetSize)(LONG* width, LONG* height) PURE;
};

struct ISpectrel2Pictures : IUnknown {
  // The control's view as it stands, for a picture of width × height pixels; whatever that size
  // needs drawn first (a bar mode's gradient table tall enough for its plot) is made now. On the
  // control's thread, like every member of the control.
  STDMETHOD(TakePicture)(LONG width, LONG height, ISpectrel2Picture** picture) PURE;
};

ONDREL_DECLARE_INTERFACE_ID(ISpectrel2Picture, IID_ISpectrel2Picture);
ONDREL_DECLARE_INTERFACE_ID(ISpectrel2Pictures, IID_ISpectrel2Pictures);
