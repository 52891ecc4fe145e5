#include "render/Grid.h"

#include <set>

#include "Canvas.h"

namespace {

constexpr COLORREF Back = RGB(0, 0, 0);
constexpr COLORREF GridRgb = RGB(0x70, 0x70, 0x70);

// Draws the grid of a mode on a plot with edges xr, yb and checks every pixel: horizontal
// lines span columns 0 … xr, vertical ones rows 0 … yb − 1.
void ExpectGrid(LONG visType, LONG analysisSize, int xr, int yb, int rows, int columns) {
  RenderSnapshot in;
  in.visType = visType;
  in.windowArraySize = analysisSize;
  in.scaleXVisible = in.scaleYVisible = false;
  const PlotLayout layout = ComputePlotLayout(in, xr + 1, yb + 1, SIZE{});
  Canvas c(xr + 6, yb + 6, Back);
  DrawGrid(c.Dc(), in, layout);
  std::set<int> ys, xs;
  for (int g = 0; g <= rows; ++g) ys.insert(g * yb / rows);
  for (int i = 0; i <= columns; ++i) xs.insert(xr * i / columns);
  EXPECT_TRUE(c.Matches([&](int x, int y) {
    const bool horizontal = ys.count(y) && x <= xr;
    const bool vertical = xs.count(x) && y < yb;
    return horizontal || vertical ? GridRgb : Back;
  })) << "mode " << visType;
}

TEST(Grid, EachModeDividesThePlotItsWay) {
  ExpectGrid(vtFFTNormal, 1024, 275, 180, 9, 10);   // one column per octave and one below
  ExpectGrid(vtFFTNormal, 64, 275, 180, 9, 6);
  ExpectGrid(vtFFTLinear, 1024, 275, 180, 9, 11);
  ExpectGrid(vtFFTFire, 1024, 99, 60, 9, 11);
  ExpectGrid(vtAnalog, 1024, 275, 180, 8, 11);      // centre line at G = 4
  ExpectGrid(7, 1024, 99, 60, 8, 11);
}

TEST(Grid, TinyAndEmptyPlotsDrawWithinBounds) {
  for (int size : {-5, 0, 1, 2}) {
    RenderSnapshot in;
    in.scaleXVisible = in.scaleYVisible = false;
    const PlotLayout layout = ComputePlotLayout(in, size, size, SIZE{});
    Canvas c(4, 4, Back);
    DrawGrid(c.Dc(), in, layout);
    EXPECT_EQ(c.At(3, 3), Back) << size;
  }
}

}  // namespace
