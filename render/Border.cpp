#include "render/Border.h"

#include "render/Colors.h"
#include "render/GdiScope.h"

void DrawBorder(HDC dc, LONG borderStyle, OLE_COLOR borderColor, int w, int h) {
  if (borderStyle == bSingle) {
    const COLORREF color = render::ToColorRef(borderColor);
    SetBkMode(dc, OPAQUE);
    render::FillRect(dc, 0, 0, w, 1, color);
    render::FillRect(dc, w - 1, 0, w, h, color);
    render::FillRect(dc, 0, h - 1, w, h, color);
    render::FillRect(dc, 0, 0, 1, h, color);
    return;
  }
  if (borderStyle != bLowered && borderStyle != bRaised) return;
  // Lowered: light right and bottom edges, dark left and top; raised the other way round. The
  // current position carries over from the first pen to the second.
  const bool lowered = borderStyle == bLowered;
  const OLE_COLOR first = lowered ? render::ButtonHighlightColor : render::ButtonShadowColor;
  const OLE_COLOR second = lowered ? render::ButtonShadowColor : render::ButtonHighlightColor;
  {
    render::ScopedPen pen(dc, render::ToColorRef(first));
    MoveToEx(dc, w - 1, 0, nullptr);
    LineTo(dc, w - 1, h - 1);
    LineTo(dc, 0, h - 1);
  }
  render::ScopedPen pen(dc, render::ToColorRef(second));
  LineTo(dc, 0, 0);
  LineTo(dc, w - 1, 0);
}
