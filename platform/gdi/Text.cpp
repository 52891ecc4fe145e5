// Text output and measurement.
#include "platform/gdi/Gdi.h"

#include "platform/gdi/GdiObjects.h"

namespace gdi {
void FillRect(const Surface& s, const RECT& rect, std::uint32_t pixel);
}
using namespace gdi;

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count,
                 const INT* dx) {
  (void)x, (void)y, (void)dx;
  auto s = LookupSurface(dc);
  if (!s) return FALSE;
  if ((options & ETO_OPAQUE) && rect) FillRect(*s, *rect, ToPixel(s->bkColor));
  if (count > 0 && !text) return FALSE;
  if (count > 0) return FALSE;  // FIXME: text drawing
  return TRUE;
}
