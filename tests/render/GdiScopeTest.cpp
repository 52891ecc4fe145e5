/*
 * Checks that each scope object leaves a surface as it found it, by comparing the selected handles
 * before, during and after a nested block. Deleted objects are recognised by GetObjectType
 * returning 0 for their handles.
 */
#include "render/GdiScope.h"

#include "Canvas.h"

namespace {

TEST(ScopedPen, ReplacingReleasesTheOldPenAndTheEndPutsThePreviousBack) {
  Canvas c(4, 4);
  HGDIOBJ original = GetCurrentObject(c.Dc(), OBJ_PEN);
  HGDIOBJ first = nullptr;
  HGDIOBJ second = nullptr;
  {
    render::ScopedPen pen(c.Dc(), RGB(255, 0, 0));
    first = GetCurrentObject(c.Dc(), OBJ_PEN);
    EXPECT_NE(first, original);
    pen.Replace(RGB(0, 255, 0));
    second = GetCurrentObject(c.Dc(), OBJ_PEN);
    EXPECT_NE(second, first);
    EXPECT_EQ(GetObjectType(first), 0u);  // released
    MoveToEx(c.Dc(), 0, 1, nullptr);
    // LineTo leaves out its end point, so this paints columns 0 to 3 of row 1; the pixel read at
    // the end shows the replacement pen drew it.
    LineTo(c.Dc(), 4, 1);
  }
  EXPECT_EQ(GetCurrentObject(c.Dc(), OBJ_PEN), original);
  EXPECT_EQ(GetObjectType(second), 0u);
  EXPECT_EQ(c.At(2, 1), RGB(0, 255, 0));
}

TEST(ScopedMemorySurface, ImagesTooLargeToMakeLeaveNothingBehind) {
  render::ScopedMemorySurface ok(nullptr, 8, 8);
  EXPECT_TRUE(ok.Valid());
  EXPECT_EQ(GetCurrentObject(ok.Dc(), OBJ_BITMAP), ok.Bitmap());
  // 2^20 by 2^20 is 2^40 pixels, far too many for one bitmap.
  render::ScopedMemorySurface huge(nullptr, 1 << 20, 1 << 20);
  EXPECT_FALSE(huge.Valid());
  EXPECT_EQ(huge.Bitmap(), nullptr);
}

TEST(SelectGuard, PutsThePreviousObjectBack) {
  Canvas c(4, 4);
  HGDIOBJ original = GetCurrentObject(c.Dc(), OBJ_FONT);
  HFONT font = CreateFontA(-9, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Small Fonts");
  {
    render::SelectGuard guard(c.Dc(), font);
    EXPECT_EQ(GetCurrentObject(c.Dc(), OBJ_FONT), font);
  }
  EXPECT_EQ(GetCurrentObject(c.Dc(), OBJ_FONT), original);
  { render::SelectGuard nothing(c.Dc(), nullptr); }
  EXPECT_EQ(GetCurrentObject(c.Dc(), OBJ_FONT), original);
  // The guard only selects, so the test still owns the font and deletes it once it is deselected.
  DeleteObject(font);
}

}  // namespace
