// Objects, surfaces and selection: stock objects, previous-object returns, deletion rules,
// bound surfaces, resolutions and the detection of invalid handles.
#include <gtest/gtest.h>

#include <cstdint>

#include "GdiFixture.h"
#include "platform/gdi/Gdi.h"

namespace {

// Checks the handle rules of the GDI layer through its calls: what a new surface holds, what
// SelectObject hands back, when DeleteObject and DeleteDC refuse, and what comes back for a handle
// that names nothing. Tests make surfaces, select objects into them, and select the old ones back
// before deleting, because a selected object refuses deletion. Forged turns a plain number into a
// handle for the rejection test. The screen resolution is state shared between tests, so the test
// that changes it puts 96 by 96 back.
HGDIOBJ Forged(std::uintptr_t v) { return reinterpret_cast<HGDIOBJ>(v); }

TEST(GdiSurface, FreshSurfaceStartsWithStockBitmapPenAndSystemFont) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), DWORD(OBJ_MEMDC));
  BITMAP bm{};
  // GetObjectA returns the number of bytes written, so the full struct size shows both that the
  // handle is a bitmap and that bm was filled before its fields are read.
  ASSERT_EQ(GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmHeight, 1);
  EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_PEN)), DWORD(OBJ_PEN));
  LOGFONTA lf{};
  ASSERT_EQ(GetObjectA(GetCurrentObject(dc, OBJ_FONT), sizeof lf, &lf), int(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, "System");
  // The stock bitmap is never drawn into: its one black pixel stays.
  EXPECT_EQ(SetPixel(dc, 0, 0, RGB(255, 0, 0)), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // Stock objects survive an attempt to delete them.
  EXPECT_TRUE(DeleteObject(GetCurrentObject(dc, OBJ_PEN)));
  // The delete above reports success and yet removes nothing, so the type is asked again to prove
  // the pen is still there.
  EXPECT_EQ(GetObjectType(GetCurrentObject(dc, OBJ_PEN)), DWORD(OBJ_PEN));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiSurface, SelectReturnsThePreviousObjectOfThatKind) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Read before anything is selected: these are the expected previous objects for the first
  // selection of each kind, and what must go back in at the end.
  HGDIOBJ stockBitmap = GetCurrentObject(dc, OBJ_BITMAP);
  HGDIOBJ stockPen = GetCurrentObject(dc, OBJ_PEN);
  HGDIOBJ stockFont = GetCurrentObject(dc, OBJ_FONT);
  HBITMAP a = CreateCompatibleBitmap(dc, 4, 3), b = CreateCompatibleBitmap(dc, 2, 2);
  HPEN p1 = CreatePen(PS_SOLID, 1, RGB(1, 2, 3)), p2 = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
  HFONT f = CreateFontA(-9, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Small Fonts");
  struct Step { HGDIOBJ select; HGDIOBJ previous; };
  // The rows run in order on one surface, so each answer depends on the rows before. {b, a}
  // expects a because the first row selected it and the pen row between them left the bitmap
  // alone. The last three rows put the stock objects back, without which the deletions below would
  // be refused.
  const Step steps[] = {
      {a, stockBitmap}, {p1, stockPen}, {b, a}, {f, stockFont}, {p2, p1},
      {stockBitmap, b}, {stockPen, p2}, {stockFont, f},
  };
  for (const Step& s : steps) EXPECT_EQ(SelectObject(dc, s.select), s.previous);
  EXPECT_EQ(SelectObject(dc, reinterpret_cast<HGDIOBJ>(dc)), nullptr);  // a surface is not selectable
  for (HGDIOBJ o : {a, b, p1, p2, f}) EXPECT_TRUE(DeleteObject(o));
  DeleteDC(dc);
}

TEST(GdiSurface, SelectedObjectCannotBeDeletedAndDeletedHandleIsDead) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(dc, 3, 3);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(9, 9, 9));
  HGDIOBJ oldBm = SelectObject(dc, bm);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_FALSE(DeleteObject(pen));
  SelectObject(dc, oldBm);
  SelectObject(dc, oldPen);
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_TRUE(DeleteObject(pen));
  // Dead handles are recognised everywhere, including a second delete.
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_EQ(GetObjectType(bm), 0u);
  EXPECT_EQ(SelectObject(dc, bm), nullptr);
  // With no buffer GetObjectA reports the size needed for a live object, so 0 here means the
  // handle is not recognised.
  EXPECT_EQ(GetObjectA(pen, 0, nullptr), 0);
  // A new object never takes over a dead handle's identity.
  HBITMAP again = CreateCompatibleBitmap(dc, 3, 3);
  EXPECT_NE(again, bm);
  EXPECT_EQ(GetObjectType(bm), 0u);
  DeleteObject(again);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // Failure has to be CLR_INVALID, since 0 would be a valid previous colour, black.
  EXPECT_EQ(SetBkColor(dc, 0), CLR_INVALID);
}

TEST(GdiSurface, ForgedHandlesAreRejectedByEveryCall) {
  // A small number, a 32-bit pattern, all bits set, and a value wider than 32 bits whose low half
  // is 1. The last one needs a 64-bit uintptr_t.
  for (std::uintptr_t v : {std::uintptr_t{1}, std::uintptr_t{0xDEADBEEF}, ~std::uintptr_t{0},
                           std::uintptr_t{0x7FFF00000001}}) {
    HGDIOBJ h = Forged(v);
    HDC dc = reinterpret_cast<HDC>(h);
    EXPECT_EQ(GetObjectType(h), 0u);
    EXPECT_FALSE(DeleteObject(h));
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(SelectObject(dc, h), nullptr);
    EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
    EXPECT_FALSE(LineTo(dc, 5, 5));
    EXPECT_FALSE(BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 0);
    GdiPixels px{};
    EXPECT_FALSE(GdiGetPixels(h, &px));
  }
}

TEST(GdiSurface, BitmapIsInOneMemorySurfaceAtATime) {
  HDC a = CreateCompatibleDC(nullptr), b = CreateCompatibleDC(nullptr);
  HBITMAP bm = GdiCreateBitmap(2, 2);
  HGDIOBJ old = SelectObject(a, bm);
  EXPECT_NE(old, nullptr);
  // bm still sits in a, so b gets nullptr. The same call succeeds below once a has its old bitmap
  // back.
  EXPECT_EQ(SelectObject(b, bm), nullptr);
  SelectObject(a, old);
  EXPECT_NE(SelectObject(b, bm), nullptr);
  DeleteDC(b);  // deleting the surface releases its bitmap
  EXPECT_TRUE(DeleteObject(bm));
  DeleteDC(a);
}

TEST(GdiSurface, BoundSurfaceDrawsIntoItsBitmapAndRefusesAnother) {
  HBITMAP target = GdiCreateBitmap(5, 4);
  // The two resolutions differ so that swapping the horizontal and vertical one would show.
  HDC dc = GdiCreateBoundDC(target, 144, 120);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(dc)), DWORD(OBJ_DC));
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 144);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 120);
  HBITMAP other = GdiCreateBitmap(5, 4);
  // other has the same size as target, so the refusal comes from the binding and not from the
  // dimensions.
  EXPECT_EQ(SelectObject(dc, other), nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), target);
  EXPECT_FALSE(DeleteObject(target));  // still bound
  SetPixel(dc, 4, 3, RGB(0x12, 0x34, 0x56));
  GdiPixels px{};
  ASSERT_TRUE(GdiGetPixels(target, &px));
  EXPECT_EQ(px.width, 5);
  EXPECT_EQ(px.height, 4);
  EXPECT_EQ(px.stride, 5);
  // The stride counts pixels, so the index is 3 * 5 + 4 = 19, the last of 20. RGB puts red in the
  // low byte, 0x563412, while the bitmap keeps red in the high one, so the value also proves the
  // conversion.
  EXPECT_EQ(px.bits[3 * px.stride + 4], 0x123456u);  // 0x00RRGGBB
  // A surface compatible with the bound one takes its resolution.
  HDC mem = CreateCompatibleDC(dc);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 144);
  DeleteDC(mem);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_EQ(GetObjectType(target), DWORD(OBJ_BITMAP));  // the bitmap outlives its surface
  EXPECT_TRUE(DeleteObject(target));
  EXPECT_TRUE(DeleteObject(other));
  EXPECT_EQ(GdiCreateBoundDC(nullptr, 96, 96), nullptr);
}

TEST(GdiSurface, ScreenResolutionReachesNewSurfacesOnly) {
  // Created before the change, so that its 96 below shows a memory surface keeps the resolution it
  // was made with.
  HDC before = CreateCompatibleDC(nullptr);
  GdiSetScreenResolution(120, 144);
  HDC screen = GdiGetScreenDC();
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 144);
  HDC after = CreateCompatibleDC(nullptr), fromScreen = CreateCompatibleDC(screen);
  EXPECT_EQ(GetDeviceCaps(after, LOGPIXELSY), 144);
  EXPECT_EQ(GetDeviceCaps(fromScreen, LOGPIXELSX), 120);
  EXPECT_EQ(GetDeviceCaps(before, LOGPIXELSX), 96);
  EXPECT_FALSE(DeleteDC(screen));  // never deleted
  GdiSetScreenResolution(96, 96);
  // Unlike memory surfaces, the screen's surface follows the setting: the same handle reports the
  // new value.
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  for (HDC dc : {before, after, fromScreen}) DeleteDC(dc);
}

TEST(GdiSurface, BitmapsAreBlackAndRefuseImpossibleSizes) {
  HBITMAP bm = CreateCompatibleBitmap(nullptr, 7, 3);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, 7);
  EXPECT_EQ(info.bmHeight, 3);
  EXPECT_EQ(info.bmBitsPixel, 32);
  // 7 pixels of 32 bits are 7 * 4 = 28 bytes a row, with no padding. That is why 7 * 3 = 21
  // consecutive values cover the whole bitmap below.
  EXPECT_EQ(info.bmWidthBytes, 28);
  EXPECT_EQ(GetObjectA(bm, 0, nullptr), int(sizeof info));
  GdiPixels px{};
  ASSERT_TRUE(GdiGetPixels(bm, &px));
  for (int i = 0; i < 21; ++i) EXPECT_EQ(px.bits[i], 0u);
  DeleteObject(bm);
  EXPECT_EQ(GdiCreateBitmap(-1, 5), nullptr);
  // The pixel count is 2^32, which wraps to 0 in 32 bits, so a check done in that width would take
  // this for an empty image.
  EXPECT_EQ(GdiCreateBitmap(1 << 16, 1 << 16), nullptr);  // 16 GiB: refused, not attempted
  HBITMAP empty = GdiCreateBitmap(0, 0);  // an empty image is valid and draws nothing
  ASSERT_NE(empty, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, empty);
  EXPECT_TRUE(LineTo(dc, 10, 10));
  SelectObject(dc, old);
  DeleteObject(empty);
  DeleteDC(dc);
}

TEST(GdiSurface, ModesReturnTheirPreviousValues) {
  SurfaceFixture f(1, 1);
  EXPECT_EQ(SetBkMode(f.dc(), TRANSPARENT), OPAQUE);  // opaque at first, as on the platform
  EXPECT_EQ(SetBkMode(f.dc(), OPAQUE), TRANSPARENT);
  // An unknown mode is answered with 0, which is neither of the two valid modes.
  EXPECT_EQ(SetBkMode(f.dc(), 7), 0);
  SetTextColor(f.dc(), RGB(1, 2, 3));
  EXPECT_EQ(SetTextColor(f.dc(), 0), RGB(1, 2, 3));
  EXPECT_EQ(SetTextAlign(f.dc(), TA_CENTER), TA_LEFT);
  EXPECT_EQ(SetTextAlign(f.dc(), TA_LEFT), TA_CENTER);
  // The initial mode is left open: it only has to be nonzero and to be accepted when handed back.
  int first = SetStretchBltMode(f.dc(), COLORONCOLOR);
  EXPECT_NE(first, 0);
  EXPECT_EQ(SetStretchBltMode(f.dc(), first), COLORONCOLOR);
  POINT p{};
  MoveToEx(f.dc(), 3, 4, nullptr);
  MoveToEx(f.dc(), -1, 9, &p);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, 4);
}

TEST(GdiSurface, PensOtherThanSolidOnePixelAreRefused) {
  // Style and colour are acceptable here, so the width alone causes the refusal; in the next call
  // it is the style.
  EXPECT_EQ(CreatePen(PS_SOLID, 3, 0), nullptr);
  EXPECT_EQ(CreatePen(2, 1, 0), nullptr);
  HPEN zero = CreatePen(PS_SOLID, 0, 0);  // width 0 is one pixel on the platform
  EXPECT_NE(zero, nullptr);
  DeleteObject(zero);
}

}  // namespace
