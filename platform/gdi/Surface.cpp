// Surfaces, bitmaps, pens and their selection; pixels, fills, lines and block copies.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gdi/GdiObjects.h"
#include "platform/gdi/Raster.h"

namespace gdi {
namespace {

// Turns handle-based drawing calls into work for the raster kernels. A handle is looked up to its
// object, and a surface keeps one slot each for bitmap, pen and font. Drawing calls wrap the
// selected bitmap in a Raster, through TargetOf for writing or SourceOf for reading, and the
// kernels clip against it. A new surface starts with the stock objects; SelectObject swaps a slot
// and DeleteDC empties them, under the table lock so that holder counts and the inMemorySurface
// flag stay in step with the slots. Lines start at the surface's position, which MoveToEx sets and
// LineTo and PolylineTo advance.
std::atomic<int> g_screenDpiX{96};
std::atomic<int> g_screenDpiY{96};

// Largest bitmap we allocate: 2^28 pixels (1 GiB); beyond that creation fails cleanly.
constexpr std::int64_t MaxBitmapPixels = std::int64_t{1} << 28;

struct Stock {
  HGDIOBJ bitmap;
  HGDIOBJ pen;
  HGDIOBJ screen;
};

std::shared_ptr<Bitmap> NewBitmap(int width, int height) {
  if (width < 0 || height < 0) return nullptr;
  std::int64_t pixels = std::int64_t{width} * height;
  if (pixels > MaxBitmapPixels) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  if (pixels > 0) {
    if (!bitmap->Allocate(static_cast<std::size_t>(pixels))) return nullptr;
  }
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = width;
  return bitmap;
}

// The function-local static is built on the first call, once even when threads race for it; later
// calls only read the handles.
const Stock& Stocks() {
  static const Stock stock = [] {
    Stock s{};
    // The stock bitmap is shared by every fresh surface and never drawn into (its one black
    // pixel reads back), so surfaces on different threads never race on it.
    auto bitmap = NewBitmap(1, 1);
    bitmap->stock = true;
    s.bitmap = Register(bitmap);
    auto pen = std::make_shared<Pen>();
    pen->stock = true;
    s.pen = Register(pen);
    // Built by hand because NewSurface asks for the stock bitmap and pen, which would re-enter
    // this initialiser while it is still running.
    auto screen = std::make_shared<Surface>();
    screen->stock = true;
    screen->screen = true;
    s.screen = Register(screen);
    return s;
  }();
  return stock;
}

// Attaches an object to a surface's slot, keeping the holder counts (table lock held by caller).
template <class T>
void Hold(std::shared_ptr<T>& slot, HGDIOBJ& slotHandle, std::shared_ptr<T> object, HGDIOBJ handle) {
  // The old object's count drops before the move, which may release the last reference to it.
  // Holding the same object again leaves its count unchanged, and a null object just empties the
  // slot.
  if (slot) slot->holders--;
  slot = std::move(object);
  slotHandle = handle;
  if (slot) slot->holders++;
}

// The stock objects are looked up before the lock is taken, so Stocks() has already run and the
// StockBitmap() and StockPen() calls under the lock only read handles.
std::shared_ptr<Surface> NewSurface(int dpiX, int dpiY) {
  auto s = std::make_shared<Surface>();
  s->dpiX = dpiX;
  s->dpiY = dpiY;
  auto bitmap = LookupAs<Bitmap>(StockBitmap(), Kind::Bitmap);
  auto pen = LookupAs<Pen>(StockPen(), Kind::Pen);
  auto font = LookupAs<Font>(StockFont(), Kind::Font);
  TableLock lock;
  Hold(s->bitmap, s->bitmapHandle, bitmap, StockBitmap());
  Hold(s->pen, s->penHandle, pen, StockPen());
  Hold(s->font, s->fontHandle, font, StockFont());
  return s;
}

// The pixels a surface may draw into: none for the stock bitmap and the screen.
Raster TargetOf(const Surface& s) {
  if (!s.bitmap || s.bitmap->stock) return Raster{};
  return Raster{s.bitmap->Pixels(), s.bitmap->width, s.bitmap->height, s.bitmap->stride};
}
// The pixels a surface may be read from.
Raster SourceOf(const Surface& s) {
  if (!s.bitmap) return Raster{};
  return Raster{s.bitmap->Pixels(), s.bitmap->width, s.bitmap->height, s.bitmap->stride};
}

}  // namespace

HGDIOBJ StockBitmap() { return Stocks().bitmap; }
HGDIOBJ StockPen() { return Stocks().pen; }
int ScreenDpiX() { return g_screenDpiX.load(); }
int ScreenDpiY() { return g_screenDpiY.load(); }

// The raster carries a bare pointer, and the reference taken here ends on return: the bitmap must
// stay alive for as long as the caller uses the result.
Raster RasterOf(HDC dc) {
  auto s = LookupSurface(dc);
  return s ? TargetOf(*s) : Raster{};
}

}  // namespace gdi

using namespace gdi;

// ---- objects and surfaces

HDC CreateCompatibleDC(HDC reference) {
  int dpiX = ScreenDpiX(), dpiY = ScreenDpiY();
  if (reference) {
    auto ref = LookupSurface(reference);
    if (!ref) return nullptr;
    // A screen reference keeps the current global resolution read above; other surfaces pass on
    // the one they were created with.
    if (!ref->screen) {
      dpiX = ref->dpiX;
      dpiY = ref->dpiY;
    }
  }
  auto s = NewSurface(dpiX, dpiY);
  return reinterpret_cast<HDC>(Register(s));
}

HBITMAP CreateCompatibleBitmap(HDC reference, int cx, int cy) {
  // The reference is only checked for validity. Its surface does not influence the bitmap, and
  // null is accepted.
  if (reference && !LookupSurface(reference)) return nullptr;
  return GdiCreateBitmap(cx, cy);
}

HBITMAP GdiCreateBitmap(int width, int height) {
  auto bitmap = NewBitmap(width, height);
  return bitmap ? Register(bitmap) : nullptr;
}

HBITMAP GdiCreateBitmapOnPixels(void* pixels, int width, int height, int strideBytes) {
  if (!pixels || reinterpret_cast<std::uintptr_t>(pixels) % 4 != 0 || width <= 0 || height <= 0 || strideBytes % 4 != 0 ||
      strideBytes / 4 < width || std::int64_t{strideBytes / 4} * height > MaxBitmapPixels)
    return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->UseExternal(static_cast<std::uint32_t*>(pixels));
  bitmap->width = width;
  bitmap->height = height;
  bitmap->stride = strideBytes / 4;
  return Register(bitmap);
}

// A bound surface keeps its target for life: SelectObject refuses to change its bitmap. It leaves
// inMemorySurface alone, so the same bitmap may also be selected into a memory surface.
HDC GdiCreateBoundDC(HBITMAP target, int dpiX, int dpiY) {
  auto bitmap = LookupAs<Bitmap>(target, Kind::Bitmap);
  if (!bitmap || bitmap->stock || dpiX <= 0 || dpiY <= 0) return nullptr;
  auto s = NewSurface(dpiX, dpiY);
  s->bound = true;
  {
    TableLock lock;
    // The target may have been deleted since the lookup above, so it is checked again under the
    // lock before it is held.
    if (!IsRegisteredLocked(target)) return nullptr;
    Hold(s->bitmap, s->bitmapHandle, bitmap, target);
  }
  return reinterpret_cast<HDC>(Register(s));
}

HDC GdiGetScreenDC() { return reinterpret_cast<HDC>(Stocks().screen); }

void GdiSetScreenResolution(int dpiX, int dpiY) {
  // A resolution that is not positive is ignored. Existing memory and bound surfaces keep theirs;
  // only the screen and surfaces created from it, or without a reference, follow the change.
  if (dpiX <= 0 || dpiY <= 0) return;
  g_screenDpiX = dpiX;
  g_screenDpiY = dpiY;
}

// Returns the handle that was in the slot, so the caller can select it back later, or null when
// nothing was changed.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto s = LookupSurface(dc);
  auto o = Lookup(object);
  if (!s || !o || s->screen) return nullptr;
  TableLock lock;
  // Deleted by another thread since the lookup: not selected.
  if (!IsRegisteredLocked(object)) return nullptr;
  HGDIOBJ previous = nullptr;
  switch (o->kind) {
    case Kind::Bitmap: {
      auto bitmap = std::static_pointer_cast<Bitmap>(o);
      if (s->bound) return nullptr;
      // Must come before the next test: a bitmap already selected here has inMemorySurface set and
      // would be refused as if it were in use elsewhere.
      if (object == s->bitmapHandle) return object;
      // A bitmap lives in one memory surface at a time, as on the platform.
      if (!bitmap->stock && bitmap->inMemorySurface) return nullptr;
      previous = s->bitmapHandle;
      // The outgoing bitmap is released before Hold replaces the slot, after which it could no
      // longer be reached through the surface.
      if (s->bitmap && !s->bitmap->stock) s->bitmap->inMemorySurface = false;
      Hold(s->bitmap, s->bitmapHandle, bitmap, object);
      if (!bitmap->stock) bitmap->inMemorySurface = true;
      break;
    }
    case Kind::Pen:
      previous = s->penHandle;
      Hold(s->pen, s->penHandle, std::static_pointer_cast<Pen>(o), object);
      break;
    case Kind::Font:
      previous = s->fontHandle;
      Hold(s->font, s->fontHandle, std::static_pointer_cast<Font>(o), object);
      break;
    case Kind::Surface:
      return nullptr;
  }
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  auto o = Lookup(object);
  // Surfaces are refused because their slots have to be emptied first, which DeleteDC does.
  if (!o || o->kind == Kind::Surface) return FALSE;
  TableLock lock;
  return UnregisterLocked(object) ? TRUE : FALSE;
}

BOOL DeleteDC(HDC dc) {
  auto s = LookupSurface(dc);
  if (!s || s->screen) return FALSE;
  TableLock lock;
  // A bound surface never set this flag. Clearing it here would release a bitmap that a memory
  // surface may still have selected.
  if (s->bitmap && !s->bitmap->stock && !s->bound) s->bitmap->inMemorySurface = false;
  std::shared_ptr<Bitmap> noBitmap;
  std::shared_ptr<Pen> noPen;
  std::shared_ptr<Font> noFont;
  // Emptying the slots lowers the holder counts of bitmap, pen and font before the surface itself
  // leaves the table.
  Hold(s->bitmap, s->bitmapHandle, noBitmap, nullptr);
  Hold(s->pen, s->penHandle, noPen, nullptr);
  Hold(s->font, s->fontHandle, noFont, nullptr);
  return UnregisterLocked(dc) ? TRUE : FALSE;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto s = LookupSurface(dc);
  if (!s) return nullptr;
  switch (type) {
    case OBJ_PEN: return s->penHandle;
    case OBJ_FONT: return s->fontHandle;
    case OBJ_BITMAP: return s->bitmapHandle;
    default: return nullptr;
  }
}

DWORD GetObjectType(HGDIOBJ object) {
  auto o = Lookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Font: return OBJ_FONT;
    case Kind::Surface: {
      auto& s = static_cast<const Surface&>(*o);
      // A bound surface reports itself as a device, like the screen; only plain memory surfaces
      // are OBJ_MEMDC.
      return (s.screen || s.bound) ? OBJ_DC : OBJ_MEMDC;
    }
  }
  return 0;
}

BOOL GdiGetPixels(HBITMAP bitmap, GdiPixels* out) {
  auto b = LookupAs<Bitmap>(bitmap, Kind::Bitmap);
  if (!b || !out) return FALSE;
  *out = GdiPixels{b->Pixels(), b->width, b->height, b->stride};
  return TRUE;
}

BOOL GdiGetSurfacePixels(HDC dc, GdiPixels* out) {
  Surface* s = CachedSurface(dc);
  if (!s || !out) return FALSE;
  // Going through TargetOf means the screen, the stock bitmap and a bitmap without pixels all give
  // FALSE, whereas GdiGetPixels also accepts the stock bitmap.
  const Raster r = TargetOf(*s);
  if (r.Empty()) return FALSE;
  *out = GdiPixels{r.bits, r.width, r.height, r.stride};
  return TRUE;
}

// ---- colours and modes

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto s = LookupSurface(dc);
  if (!s) return CLR_INVALID;
  // Masking off the top byte keeps a stored colour distinct from CLR_INVALID: 0xFF102030 is kept
  // as 0x00102030.
  return std::exchange(s->bkColor, color & 0x00FFFFFFu);
}

COLORREF GetBkColor(HDC dc) {
  auto s = LookupSurface(dc);
  return s ? s->bkColor : CLR_INVALID;
}

int SetBkMode(HDC dc, int mode) {
  auto s = LookupSurface(dc);
  if (!s || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(s->bkMode, mode);
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto s = LookupSurface(dc);
  if (!s) return CLR_INVALID;
  return std::exchange(s->textColor, color & 0x00FFFFFFu);
}

// GDI_ERROR for an invalid surface, as on the platform.
UINT SetTextAlign(HDC dc, UINT align) {
  auto s = LookupSurface(dc);
  if (!s) return 0xFFFFFFFFu;
  return std::exchange(s->textAlign, align);
}

int SetStretchBltMode(HDC dc, int mode) {
  auto s = LookupSurface(dc);
  // The mode is checked for range only; StretchBlt below scales by nearest pixel whichever is set.
  if (!s || mode < 1 || mode > 4) return 0;
  return std::exchange(s->stretchMode, mode);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  auto s = LookupSurface(dc);
  if (!s) return CLR_INVALID;
  Raster r = SourceOf(*s);
  // A surface without a bitmap yields a raster of size 0 × 0, so this test refuses every
  // coordinate before At could touch a null pointer.
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return CLR_INVALID;
  return ToColorRef(r.At(x, y));
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto s = LookupSurface(dc);
  if (!s) return CLR_INVALID;
  // Unlike GetPixel this takes the writable raster, so the stock bitmap's pixel can be read but
  // setting it returns CLR_INVALID.
  Raster r = TargetOf(*s);
  if (x < 0 || y < 0 || x >= r.width || y >= r.height) return CLR_INVALID;
  r.At(x, y) = ToPixel(color);
  return color & 0x00FFFFFFu;
}

// ---- pens and lines

HPEN CreatePen(int style, int width, COLORREF color) {
  // Only solid one-pixel pens are drawn; anything else is refused rather than drawn wrongly.
  if (style != PS_SOLID || width < 0 || width > 1) return nullptr;
  auto pen = std::make_shared<Pen>();
  pen->color = color & 0x00FFFFFFu;
  // The pixel form is worked out once here, so line drawing converts no colours. Width 0 and width
  // 1 give the same pen.
  pen->pixel = ToPixel(color);
  pen->width = 1;
  return Register(pen);
}

BOOL MoveToEx(HDC dc, int x, int y, LPPOINT previous) {
  Surface* s = CachedSurface(dc);
  if (!s) return FALSE;
  if (previous) *previous = s->position;
  s->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  Surface* s = CachedSurface(dc);
  if (!s) return FALSE;
  Raster r = TargetOf(*s);
  DrawLine(r, s->position.x, s->position.y, x, y, s->pen ? s->pen->pixel : 0);
  // The position advances even if nothing was drawn. The end pixel is left out of this line and
  // becomes the start pixel of the next LineTo.
  s->position = POINT{x, y};
  return TRUE;
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) {
  Surface* s = CachedSurface(dc);
  if (!s || (count > 0 && !points)) return FALSE;
  // Returning here keeps points[count - 1] below in range; with no points the position stays where
  // it was.
  if (count == 0) return TRUE;
  Raster r = TargetOf(*s);
  DrawPolyline(r, s->position.x, s->position.y, points, count, s->pen ? s->pen->pixel : 0);
  s->position = points[count - 1];
  return TRUE;
}

// ---- fills and copies

namespace gdi {
void FillRect(const Surface& s, const RECT& rect, std::uint32_t pixel) {
  const Bitmap* b = s.bitmap.get();
  if (b && !b->stock && rect.left <= 0 && rect.top <= 0 && rect.right >= b->width && rect.bottom >= b->height) {
    // Every pixel is about to be written: no need to clear a fresh image first.
    FillClipped(Raster{b->PixelsForOverwrite(), b->width, b->height, b->stride}, rect.left, rect.top,
                rect.right, rect.bottom, pixel);
    return;
  }
  FillClipped(TargetOf(s), rect.left, rect.top, rect.right, rect.bottom, pixel);
}
}  // namespace gdi

BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  // A bar display makes one copy per pixel column: the cached lookups keep the table lock and
  // reference counts out of each.
  Surface* d = CachedSurface(dest);
  Surface* s = d ? CachedSurface(src) : nullptr;
  if (!d || !s || cx < 0 || cy < 0) return FALSE;
  // Source and target may be the same surface: CopyClipped sees equal pixel pointers and picks an
  // order that suits overlapping blocks. Zero sizes copy nothing and still succeed.
  CopyClipped(TargetOf(*d), x, y, cx, cy, SourceOf(*s), x1, y1);
  return TRUE;
}

BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc,
                int wSrc, int hSrc, DWORD rop) {
  if (rop != SRCCOPY) return FALSE;
  auto d = LookupSurface(dest);
  auto s = LookupSurface(src);
  // Mirroring through negative sizes is not supported: refused, never drawn wrongly.
  if (!d || !s || wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0) return FALSE;
  StretchNearest(TargetOf(*d), xDest, yDest, wDest, hDest, SourceOf(*s), xSrc, ySrc, wSrc, hSrc);
  return TRUE;
}

// ---- device capabilities

int GetDeviceCaps(HDC dc, int index) {
  auto s = LookupSurface(dc);
  if (!s) return 0;
  // The screen reads the global values at every call, so a changed resolution shows at once.
  int dpiX = s->screen ? ScreenDpiX() : s->dpiX;
  int dpiY = s->screen ? ScreenDpiY() : s->dpiY;
  switch (index) {
    case LOGPIXELSX: return dpiX;
    case LOGPIXELSY: return dpiY;
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    // The screen stands for a 20-inch-wide display at its resolution; a memory surface
    // reports its bitmap's size.
    case HORZRES:
      return s->screen ? dpiX * 20 : (s->bitmap ? s->bitmap->width : 0);
    case VERTRES:
      // Multiplies before dividing to stay exact: 96 dpi gives 4320 / 4 = 1080 rows, beside 96 ·
      // 20 = 1920 columns, a 16:9 screen. Taking 45 / 4 first would truncate to 11 and give 1056.
      return s->screen ? dpiY * 45 / 4 : (s->bitmap ? s->bitmap->height : 0);
    default: return 0;
  }
}
