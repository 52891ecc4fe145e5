/*
 * Draws borders on a small Canvas filled with a known background, then checks every pixel, so
 * paint inside the frame fails a test just as a missing edge does. The two shaded styles share one
 * predicate with its colours swapped.
 */
#include "render/Border.h"

#include "Canvas.h"

namespace {

constexpr COLORREF Back = RGB(1, 2, 3);

TEST(Border, SingleFramesTheOutermostPixelsInTheBorderColour) {
  Canvas c(100, 50, Back);
  // As a COLORREF, 0x0000FF has its low byte set, which is red, hence RGB(255, 0, 0) below.
  DrawBorder(c.Dc(), bSingle, 0x0000FF, 100, 50);
  EXPECT_TRUE(c.Matches([](int x, int y) {
    return (x == 0 || x == 99 || y == 0 || y == 49) ? RGB(255, 0, 0) : Back;
  }));
}

// Lowered: light right column (rows 0 … 48) and bottom row (columns 1 … 99), dark left column
// (rows 1 … 49) and top row (columns 0 … 98); raised exchanges the colours.
COLORREF ShadedFrame(int x, int y, COLORREF first, COLORREF second) {
  // The ranges give each corner one owner: (99, 0) and (99, 49) take first, (0, 0) and (0, 49)
  // take second.
  if ((x == 99 && y <= 48) || (y == 49 && x >= 1)) return first;
  if ((x == 0 && y >= 1) || (y == 0 && x <= 98)) return second;
  return Back;
}

TEST(Border, ShadedStylesDrawEachCornerOnceInTheirOwnColour) {
  const COLORREF highlight = SysColor(COLOR_BTNHIGHLIGHT);
  const COLORREF shadow = SysColor(COLOR_BTNSHADOW);
  // With equal colours, lowered and raised would look the same and the test could not tell them
  // apart.
  ASSERT_NE(highlight, shadow);
  {
    Canvas c(100, 50, Back);
    DrawBorder(c.Dc(), bLowered, 0x0000FF, 100, 50);
    EXPECT_TRUE(c.Matches([&](int x, int y) { return ShadedFrame(x, y, highlight, shadow); }));
  }
  {
    Canvas c(100, 50, Back);
    DrawBorder(c.Dc(), bRaised, 0x0000FF, 100, 50);
    EXPECT_TRUE(c.Matches([&](int x, int y) { return ShadedFrame(x, y, shadow, highlight); }));
  }
}

TEST(Border, OtherStylesDrawNothing) {
  for (LONG style : {LONG{bNone}, LONG{4}, LONG{7}, LONG{-1}}) {
    Canvas c(20, 10, Back);
    DrawBorder(c.Dc(), style, 0x0000FF, 20, 10);
    EXPECT_EQ(c.Count(Back), 200) << style;
  }
}

TEST(Border, LeavesTheSurfacesPenSelected) {
  Canvas c(20, 10, Back);
  HGDIOBJ before = GetCurrentObject(c.Dc(), OBJ_PEN);
  DrawBorder(c.Dc(), bRaised, 0, 20, 10);
  EXPECT_EQ(GetCurrentObject(c.Dc(), OBJ_PEN), before);
}

}  // namespace
