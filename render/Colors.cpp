/*
 * Turns colour properties into the plain RGB values the drawing code paints with.
 */
#include "render/Colors.h"

#include "platform/gdi/Gdi.h"

namespace render {

COLORREF ToColorRef(OLE_COLOR color) {
  COLORREF rgb = 0;
  if (OleTranslateColor(color, nullptr, &rgb) != S_OK) return RGB(0, 0, 0);
  return rgb & 0x00FFFFFF;
}

}  // namespace render
