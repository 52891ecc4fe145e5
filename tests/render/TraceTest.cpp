#include <vector>

#include "Canvas.h"
#include "tests/render/LevelBands.h"
#include "render//Colors.h"
#include "render/GdiScope.h"
#include "render/LevelMapping.h"
#include "render/SpectrumLines.h"
#include "render/Waveform.h"

namespace {

constexpr COLORREF Back = RGB(0, 0, 0);
constexpr COLORREF Left = RGB(0x40, 0xFF, 0x40);
constexpr COLORREF Right = RGB(0xFF, 0xFF, 0x40);

RenderSnapshot Plain(LONG visType, LONG n, LONG channels) {
  RenderSnapshot in;
  in.visType = visType;
  in.windowArraySize = n;
  in.arrayChannels = channels;
  in.scaleXVisible = in.scaleYVisible = false;
  return in;
}

void Draw(Canvas& c, const RenderSnapshot& in, const PlotLayout& layout) {
  render::ScopedPen pen(c.Dc(), render::ToColorRef(in.lineColorLeft));
  if (IsLineMode(in.visType)) {
    DrawSpectrumLines(c.Dc(), in, layout, pen);
  } else {
    DrawWaveform(c.Dc(), in, layout, pen);
  }
}

TEST(Waveform, StereoDrawsTwoSeparatePolylinesTheRightOnTop) {
  // 130 × 101 plot: X = Z = 50. Left at +16384 (row 24: 50 − 25.0008 truncated), right at
  // −16384 (row 75).
  std::vector<float> left(64, 16384.0f), right(64, -16384.0f);
  RenderSnapshot in = Plain(vtAnalog, 64, 2);
  in.left = left;
  in.right = right;
  Canvas c(130, 101);
  const PlotLayout layout = ComputePlotLayout(in, 130, 101, SIZE{});
  const WaveformMapping m = MakeWaveformMapping(layout);
  ASSERT_EQ(m.Row(16384), 24);
  ASSERT_EQ(m.Row(-16384), 75);
  Draw(c, in, layout);
  // Element 0 is drawn first at x = 0 (the move) and again at x = 1: a flat trace across.
  EXPECT_TRUE(c.Matches([](int, int y) { return y == 24 ? Left : y == 75 ? Right : Back; }));
}

TEST(Waveform, MonoDrawsOnlyTheLeftChannelAndNeverReadsTheRight) {
  std::vector<float> left(64, 0.0f);
  left[10] = 32767.0f;
  RenderSnapshot in = Plain(vtAnalog, 64, 1);
  in.left = left;
  in.right.clear();
  Canvas c(128, 101);
  const PlotLayout layout = ComputePlotLayout(in, 128, 101, SIZE{});
  Draw(c, in, layout);
  // Element 10 at x = 10 · 128 / 64 + 1 = 21, row 0; its neighbours on the centre line.
  EXPECT_EQ(WaveformX(10, 128, 64), 21);
  EXPECT_EQ(c.At(21, 0), Left);
  EXPECT_EQ(c.At(19, 50), Left);
  EXPECT_EQ(c.At(23, 50), Left);
  EXPECT_EQ(c.At(21, 50), Back);
  EXPECT_EQ(c.Count(Right), 0);
}

TEST(Waveform, AllElementsAreDrawnAndTheTraceRunsPastThePlot) {
  // N = 1024 on a 276-wide plot: element 1023 lands on x = 276, outside; the closing segment
  // ends at W + 1. Every column of the plot is covered.
  std::vector<float> left(1024, -16384.0f);
  RenderSnapshot in = Plain(vtAnalog, 1024, 1);
  in.left = left;
  Canvas c(278, 181);
  Draw(c, in, ComputePlotLayout(in, 276, 181, SIZE{}));
  const int row = MakeWaveformMapping(ComputePlotLayout(in, 276, 181, SIZE{})).Row(-16384);
  for (int x = 0; x <= 277; ++x) EXPECT_EQ(c.At(x, row), x <= 276 ? Left : Back) << x;
}

TEST(SpectrumLines, FlatLevelsDrawOneRowPerChannel) {
  std::vector<float> left(1024, -45.5f), right(1024, -22.75f);
  for (LONG mode : {vtFFTLinear, vtFFTNormal}) {
    RenderSnapshot in = Plain(mode, 1024, 2);
    in.left = left;
    in.right = right;
    Canvas c(300, 200);
    Draw(c, in, ComputePlotLayout(in, 300, 200, SIZE{}));
    EXPECT_TRUE(c.Matches([](int, int y) { return y == 100 ? Left : y == 50 ? Right : Back; }))
        << mode;
  }
}

TEST(SpectrumLines, LinearAxisPlacesElementsEvenly) {
  // A peak at element 256 on a plot 300 wide, N = 1024: x = 150.
  std::vector<float> left(1024, -45.5f);
  left[256] = 0.0f;
  RenderSnapshot in = Plain(vtFFTLinear, 1024, 1);
  in.left = left;
  Canvas c(302, 200);
  Draw(c, in, ComputePlotLayout(in, 300, 200, SIZE{}));
  EXPECT_EQ(c.At(150, 0), Left);
  for (int x = 0; x < 302; ++x) {
    if (x != 150) {
      EXPECT_NE(c.At(x, 0), Left) << x;
    }
  }
  // The trace reaches x = 300 (element 511) and stops before the closing point 301.
  EXPECT_EQ(c.At(300, 100), Left);
  EXPECT_EQ(c.At(301, 100), Back);
}

TEST(SpectrumLines, OctaveAxisPutsEachBinInItsSlot) {
  // W = 300, N = 1024: bin 3 at x = 75, bin 256 at x = 271; elements beyond 511 are never read.
  std::vector<float> left(1024, -45.5f);
  left[3] = 0.0f;
  left[256] = 0.0f;
  for (int k = 512; k < 1024; ++k) left[k] = 0.0f;
  left[0] = 0.0f;
  RenderSnapshot in = Plain(vtFFTNormal, 1024, 1);
  in.left = left;
  Canvas c(302, 200);
  Draw(c, in, ComputePlotLayout(in, 300, 200, SIZE{}));
  for (int x = 0; x < 302; ++x) {
    EXPECT_EQ(c.At(x, 0), (x == 75 || x == 271) ? Left : Back) << x;
  }
  // Slot 0 carries the segment from the left edge to bin 1 at x = 30.
  EXPECT_EQ(c.At(0, 100), Left);
  EXPECT_EQ(c.At(30, 100), Left);
}

TEST(SpectrumLines, EqualBandEdgesDrawTheDefaultHeightBandFromTheirTop) {
  std::vector<float> left(1024, -45.5f);
  RenderSnapshot in = Plain(vtFFTLinear, 1024, 1);
  in.gridYMin = in.gridYMax = 30;
  in.left = left;
  Canvas c(300, 200);
  const PlotLayout layout = ComputePlotLayout(in, 300, 200, SIZE{});
  Draw(c, in, layout);
  // The band 30 … 130: B from GridYMin moves it, K is 1.
  const int row = LevelToRow(-45.5f, 200, Band(layout.band.offset, 1.0f));
  EXPECT_EQ(row, 100 - 59);
  EXPECT_TRUE(c.Matches([&](int, int y) { return y == row ? Left : Back; }));
}

// A band centred near 0 dB (or near silence, for the waveform) whose edges lie billions apart
// squeezes every level or sample onto the centre row: the offset and the factor come from the
// exact span, not from one wrapped to 32 bits.
TEST(Traces, BandsOfExtremeSpanSqueezeTheTraceOntoTheCentreRow) {
  const LONG bands[][2] = {{-2000000000, 2000000000}, {-2147483548, 2147483647}};
  std::vector<float> levels(1024, -45.5f), samples(1024, 16384.0f);
  for (LONG mode : {vtAnalog, vtFFTLinear, vtFFTNormal}) {
    for (const auto& band : bands) {
      RenderSnapshot in = Plain(mode, 1024, 1);
      in.gridYMin = band[0];
      in.gridYMax = band[1];
      in.left = mode == vtAnalog ? samples : levels;
      Canvas c(300, 201);
      Draw(c, in, ComputePlotLayout(in, 300, 201, SIZE{}));
      // Single-precision factors put the centre a row either way.
      int row = 99;
      while (row <= 101 && c.At(150, row) != Left) ++row;
      EXPECT_LE(row, 101) << "VisType " << mode << " band " << band[0] << " … " << band[1];
      EXPECT_TRUE(c.Matches([&](int, int y) { return y == row ? Left : Back; }));
    }
  }
}

// Dense traces are drawn in one call; they must set exactly the pixels that moving to the first
// point and drawing a line to each next one sets, in every trace mode, with points above, below
// and right of the image, many to a column and steps of many rows.
TEST(Traces, DenseTracesMatchTheTraceDrawnPointByPoint) {
  constexpr int N = 16384, V = N / 2 - 1;
  std::vector<float> levels(N), samples(N);
  unsigned seed = 1;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int i = 0; i < N; ++i) {
    levels[i] = -float(next() % 1300) / 10.0f + (i % 61 == 0 ? 40.0f : 0.0f);  // +40 … −130 dB
    samples[i] = float(int(next() % 65536) - 32768) * (i % 200 < 100 ? 0.05f : 1.0f);
  }
  const SIZE plots[] = {{300, 200}, {90, 37}, {1100, 60}};
  for (LONG mode : {vtAnalog, vtFFTLinear, vtFFTNormal}) {
    for (SIZE plot : plots) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " " << plot.cx << "x" << plot.cy);
      RenderSnapshot in = Plain(mode, N, 1);
      in.left = mode == vtAnalog ? samples : levels;
      const PlotLayout l = ComputePlotLayout(in, plot.cx, plot.cy, SIZE{});
      std::vector<POINT> points;
      if (mode == vtAnalog) {
        const WaveformMapping m = MakeWaveformMapping(l);
        points.push_back({0, m.Row(samples[0])});
        for (int i = 0; i < N; ++i) points.push_back({WaveformX(i, l.plotWidth, N), m.Row(samples[i])});
        points.push_back({l.plotWidth + 1, m.Row(samples[N - 1])});
      } else if (mode == vtFFTLinear) {
        points.push_back({0, LevelToRow(levels[1], l.plotHeight, l.band)});
        for (int k = 1; k <= V; ++k) points.push_back({LinearSpectrumX(k, l.plotWidth, V), LevelToRow(levels[k], l.plotHeight, l.band)});
        points.push_back({l.plotWidth + 1, LevelToRow(levels[V], l.plotHeight, l.band)});
      } else {
        const float S = OctaveWidth(l.plotWidth, l.octaves);
        points.push_back({0, LevelToRow(levels[1], l.plotHeight, l.band)});
        for (int octave = 0; octave < l.octaves; ++octave)
          for (int g = 1 << octave; g < 2 << octave; ++g)
            points.push_back({OctaveSpectrumX(g, octave, S), LevelToRow(levels[g], l.plotHeight, l.band)});
      }
      // Two columns beyond the plot show where the trace ends.
      Canvas drawn(plot.cx + 2, plot.cy), each(plot.cx + 2, plot.cy);
      Draw(drawn, in, l);
      HPEN pen = CreatePen(PS_SOLID, 1, Left);
      HGDIOBJ old = SelectObject(each.Dc(), pen);
      MoveToEx(each.Dc(), points[0].x, points[0].y, nullptr);
      for (std::size_t i = 1; i < points.size(); ++i) LineTo(each.Dc(), points[i].x, points[i].y);
      SelectObject(each.Dc(), old);
      DeleteObject(pen);
      ASSERT_GT(each.Count(Left), plot.cx);
      EXPECT_TRUE(drawn.Matches([&](int x, int y) { return each.At(x, y); }));
    }
  }
}

}  // namespace
