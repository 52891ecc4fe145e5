#include "tests/render/LevelBands.h"
#include "render/GradientBars.h"

#include <cstdint>
#include <vector>

#include "Canvas.h"
#include "platform/Resources.h"
#include "render/GradientTables.h"
#include "render/LevelMapping.h"
#include "render/RenderPass.h"
#include "resources/SpectrelResources.h"
#include "tests/platform/KernelPathScope.h"
#include "tests/render/ControlState.h"

namespace {

constexpr COLORREF Back = RGB(0, 0, 0);

HINSTANCE Module() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0xBA25)); }
HINSTANCE EmptyModule() { return reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0xE3)); }

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  GdiPixels p{};
  if (!GdiGetPixels(bitmap, &p) || x < 0 || y < 0 || x >= p.width || y >= p.height) return CLR_INVALID;
  const std::uint32_t v = p.bits[static_cast<std::size_t>(y) * p.stride + x];
  return RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
}

// The strip's rows top-down, as loaded.
std::vector<COLORREF> StripRows(WORD id) {
  std::vector<COLORREF> rows;
  HBITMAP strip = LoadBitmapA(Module(), MAKEINTRESOURCEA(id));
  for (int r = 0; r < 185 && strip; ++r) rows.push_back(PixelOf(strip, 0, r));
  DeleteObject(strip);
  return rows;
}

class GradientBars : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterSpectrelResources(Module()); }
  static void TearDownTestSuite() { UnregisterModuleResources(Module()); }

  void SetUp() override {
    m_screen = CreateCompatibleDC(nullptr);
    m_tables.Build(m_screen, Module());
  }
  void TearDown() override {
    m_tables.Release();
    DeleteDC(m_screen);
  }

  // A mono spectrum of N = 64 whose element j + 1 is the level of column j on a 31-column plot.
  RenderSnapshot Bars(LONG mode, std::vector<float>& levels) {
    RenderSnapshot in;
    in.visType = mode;
    in.windowArraySize = 64;
    in.arrayChannels = 1;
    in.scaleXVisible = in.scaleYVisible = false;
    in.left = levels;
    return in;
  }

  // Every column shows rows 0 … h − 1 of table column h below its top, and nothing above.
  void ExpectBars(const Canvas& c, const std::vector<std::int32_t>& tops, int H, HBITMAP table) {
    for (int i = 0; i < static_cast<int>(tops.size()); ++i) {
      const int top = std::min<int>(tops[i], H);
      const int h = H - top;
      for (int y = 0; y < c.Height(); ++y) {
        const COLORREF want = (y >= top && y < H) ? PixelOf(table, h, y - top) : Back;
        if (c.At(i, y) != want) {
          ADD_FAILURE() << "column " << i << " row " << y << " top " << tops[i];
          return;
        }
      }
    }
  }

  HDC m_screen = nullptr;
  GradientTables m_tables;
};

TEST_F(GradientBars, TablesHoldEachStripScaledToEveryHeight) {
  ASSERT_TRUE(m_tables.Built());
  const WORD ids[] = {GradientStripFireId, GradientStripGlassId, GradientStripKryptoniteId};
  for (int t = 0; t < 3; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(m_tables.Size(t), GradientTables::BaseSize);
    const std::vector<COLORREF> strip = StripRows(ids[t]);
    ASSERT_EQ(strip.size(), 185u);
    HBITMAP table = m_tables.Image(t);
    // 185 rows: the strip itself; 370 rows: each strip row twice, top on row 0.
    for (int r = 0; r < 185; ++r) EXPECT_EQ(PixelOf(table, 184, r), strip[r]) << r;
    for (int r = 0; r < 370; ++r) EXPECT_EQ(PixelOf(table, 369, r), strip[r / 2]) << r;
    // Every column is the strip picked row by row in order, never blended.
    for (int c = 1; c < 500; c += 37) {
      int last = 0;
      for (int r = 0; r <= c; ++r) {
        const COLORREF v = PixelOf(table, c, r);
        int s = last;
        while (s < 185 && strip[s] != v) ++s;
        ASSERT_LT(s, 185) << "column " << c << " row " << r << " is not a strip colour in order";
        last = s;
      }
    }
  }
}

TEST_F(GradientBars, BarsAreCopiedFromTheTableColumnOfTheirHeight) {
  std::vector<float> levels(64, -200.0f);
  // Defaults, H = 200: −45.5 dB top 100, 0 dB the whole plot, −91 dB top 200 (no bar), +20 dB
  // the same as −20 dB.
  levels[1] = -45.5f;
  levels[2] = 0.0f;
  levels[3] = -91.0f;
  levels[4] = 20.0f;
  levels[5] = -20.0f;
  for (int k = 12; k < 32; ++k) levels[k] = -3.0f * k;
  for (LONG mode : {vtFFTFire, vtFFTGlass, vtFFTKryptonite}) {
    SCOPED_TRACE(mode);
    RenderSnapshot in = Bars(mode, levels);
    const PlotLayout layout = ComputePlotLayout(in, 31, 200, SIZE{});
    Canvas c(31, 205);
    DrawGradientBars(c.Dc(), in, layout, &m_tables);
    const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, 499);
    EXPECT_EQ(tops[0], 100);
    EXPECT_EQ(tops[1], 0);
    EXPECT_EQ(tops[2], 200);
    EXPECT_EQ(tops[3], tops[4]);
    EXPECT_EQ(tops[10], 439);
    ExpectBars(c, tops, 200, m_tables.Image(mode - vtFFTFire));
    // A 100-row bar starts with the strip's top colour.
    EXPECT_EQ(c.At(0, 100), PixelOf(m_tables.Image(mode - vtFFTFire), 100, 0));
  }
}

// Bars are drawn straight into the image; on an image smaller than the plot they must show what
// one clipped block copy per column from the table shows.
TEST_F(GradientBars, ImageSmallerThanThePlotShowsWhatClippedColumnCopiesShow) {
  std::vector<float> levels(64, -200.0f);
  for (int k = 1; k < 32; ++k) levels[k] = -3.0f * (k - 1) + (k % 3 == 0 ? 10.0f : 0.0f);
  RenderSnapshot in = Bars(vtFFTKryptonite, levels);
  const PlotLayout layout = ComputePlotLayout(in, 31, 200, SIZE{});
  const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, 499);
  const SIZE images[] = {{20, 150}, {31, 1}, {5, 205}, {40, 199}};
  for (SIZE image : images) {
    SCOPED_TRACE(::testing::Message() << image.cx << "x" << image.cy);
    Canvas drawn(image.cx, image.cy), copied(image.cx, image.cy);
    DrawGradientBars(drawn.Dc(), in, layout, &m_tables);
    ASSERT_TRUE(m_tables.Cover(2, 200, m_screen));
    HDC table = m_tables.Surface(2);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 31; ++i) {
      const int h = 200 - tops[i];
      if (h > 0) BitBlt(copied.Dc(), i, tops[i], 1, h, table, h, 0, SRCCOPY);
    }
    ASSERT_LT(copied.Count(Back), image.cx * image.cy);  // some bar reaches every image
    EXPECT_TRUE(drawn.Matches([&](int x, int y) { return copied.At(x, y); }));
  }
}

// Four neighbouring bars are copied four rows at a time with vector instructions where the
// kernel path has them; every path must draw exactly the bars the plain loop draws.
TEST_F(GradientBars, EveryKernelPathDrawsTheSameBars) {
  std::vector<float> levels(1024, -200.0f);
  for (int k = 1; k < 512; ++k) levels[k] = -static_cast<float>((k * 37) % 95);
  RenderSnapshot in = Bars(vtFFTGlass, levels);
  in.windowArraySize = 1024;
  const PlotLayout layout = ComputePlotLayout(in, 203, 170, SIZE{});
  auto draw = [&](Canvas& c) { DrawGradientBars(c.Dc(), in, layout, &m_tables); };
  Canvas plain(203, 170);
  {
    KernelPathScope scalar(KernelPath::Scalar);
    ASSERT_TRUE(scalar.Ok());
    draw(plain);
  }
  ASSERT_LT(plain.Count(Back), 203 * 170);
  for (KernelPath path : SupportedKernelPaths()) {
    KernelPathScope scope(path);
    Canvas c(203, 170);
    draw(c);
    EXPECT_TRUE(c.Matches([&](int x, int y) { return plain.At(x, y); })) << "path " << static_cast<int>(path);
  }
}

TEST_F(GradientBars, StereoAveragesTheChannelsInDb) {
  std::vector<float> left(64, -20.0f), right(64, -200.0f);
  RenderSnapshot in = Bars(vtFFTFire, left);
  in.arrayChannels = 2;
  in.right = right;
  Canvas c(31, 200);
  DrawGradientBars(c.Dc(), in, ComputePlotLayout(in, 31, 200, SIZE{}), &m_tables);
  EXPECT_EQ(c.Count(Back), 31 * 200);  // −110 dB: below the default band
  in.arrayChannels = 1;
  DrawGradientBars(c.Dc(), in, ComputePlotLayout(in, 31, 200, SIZE{}), &m_tables);
  EXPECT_LT(c.Count(Back), 31 * 200);
}

TEST_F(GradientBars, TallPlotsGrowTheTableAndShowCorrectBars) {
  // A full-screen plot, 1080 rows: every level gets its own height, and levels below the band
  // draw no bar at all.
  std::vector<float> levels(64, -200.0f);
  for (int k = 1; k < 32; ++k) levels[k] = -3.2f * (k - 1);  // 0 dB … −96 dB
  RenderSnapshot in = Bars(vtFFTGlass, levels);
  const PlotLayout layout = ComputePlotLayout(in, 31, 1080, SIZE{});
  Canvas c(31, 1080);
  // As the tables' owner does before such a pass.
  CoverGradientTable(m_tables, in, 31, 1080, c.Dc());
  DrawGradientBars(c.Dc(), in, layout, &m_tables);
  ASSERT_GT(m_tables.Size(1), 1080);
  EXPECT_EQ(m_tables.Size(0), GradientTables::BaseSize);  // only the table asked for grows
  const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, m_tables.Size(1) - 1);
  EXPECT_EQ(tops[0], 0);
  EXPECT_EQ(tops[30], LevelToRow(-96.0f, 1080, Band(0, 1.0f)));
  EXPECT_GT(tops[30], 1080);
  ExpectBars(c, tops, 1080, m_tables.Image(1));
  for (int i = 0; i < 31; ++i) {
    EXPECT_EQ(tops[i] >= 1080, levels[i + 1] <= -91.0f) << i;
  }
  // The full-height bar runs from the strip's top colour to its bottom colour.
  const std::vector<COLORREF> strip = StripRows(GradientStripGlassId);
  EXPECT_EQ(c.At(0, 0), strip[0]);
  EXPECT_EQ(c.At(0, 1079), strip[184]);
}

// Drawing only reads the tables: a plot taller than its table draws no bars until the tables'
// owner has grown the table, and the drawing grows nothing.
TEST_F(GradientBars, DrawingNeverGrowsATableAndDrawsNoBarsATableDoesNotCover) {
  std::vector<float> levels(64, 0.0f);
  RenderSnapshot in = Bars(vtFFTGlass, levels);
  const PlotLayout layout = ComputePlotLayout(in, 31, 700, SIZE{});
  Canvas c(31, 700);
  DrawGradientBars(c.Dc(), in, layout, &m_tables);
  EXPECT_EQ(m_tables.Size(1), GradientTables::BaseSize);
  EXPECT_EQ(c.Count(Back), 31 * 700);
  // The short plot the table covers still draws.
  CoverGradientTable(m_tables, in, 31, 400, c.Dc());
  EXPECT_EQ(m_tables.Size(1), GradientTables::BaseSize) << "a plot the table covers grows nothing";
  DrawGradientBars(c.Dc(), in, ComputePlotLayout(in, 31, 400, SIZE{}), &m_tables);
  EXPECT_LT(c.Count(Back), 31 * 700);
}

// The strip scaled to rows rows by the same stretch the tables use, top-down.
std::vector<COLORREF> StretchedStrip(WORD id, int rows) {
  HBITMAP strip = LoadBitmapA(Module(), MAKEINTRESOURCEA(id));
  HBITMAP column = GdiCreateBitmap(1, rows);
  HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
  HGDIOBJ a = SelectObject(from, strip), b = SelectObject(to, column);
  SetStretchBltMode(to, COLORONCOLOR);
  StretchBlt(to, 0, 0, 1, rows, from, 0, 0, 1, 185, SRCCOPY);
  SelectObject(from, a);
  SelectObject(to, b);
  DeleteDC(from);
  DeleteDC(to);
  std::vector<COLORREF> out;
  for (int r = 0; r < rows; ++r) out.push_back(PixelOf(column, 0, r));
  DeleteObject(column);
  DeleteObject(strip);
  return out;
}

TEST_F(GradientBars, EveryPlotHeightUpToTheTallestControlDrawsItsBars) {
  // Heights around the size where the tables stop keeping an image, and up to a plot filling
  // the tallest control a host makes (8192 rows): a full bar, a bar at -45.5 dB, no bar.
  for (int H : {1200, 2319, 2320, 4607, 4608, 8192}) {
    SCOPED_TRACE(H);
    std::vector<float> levels(64, -200.0f);
    levels[1] = 0.0f;
    levels[2] = -45.5f;
    RenderSnapshot in = Bars(vtFFTFire, levels);
    const PlotLayout layout = ComputePlotLayout(in, 31, H, SIZE{});
    ASSERT_EQ(layout.plotHeight, H);
    Canvas c(31, H);
    CoverGradientTable(m_tables, in, 31, H, c.Dc());
    DrawGradientBars(c.Dc(), in, layout, &m_tables);
    ASSERT_GT(m_tables.Size(0), H);
    EXPECT_EQ(m_tables.Image(0) != nullptr, m_tables.Size(0) <= GradientTables::MaxImageSize);
    const std::vector<std::int32_t> tops = ComputeBarTops(in, layout, m_tables.Size(0) - 1);
    ASSERT_EQ(tops[0], 0);
    const int top = tops[1];
    ASSERT_EQ(top, LevelToRow(-45.5f, H, Band(0, 1.0f)));
    // A bar h rows tall shows the strip stretched to h + 1 rows, without its last row.
    const std::vector<COLORREF> full = StretchedStrip(GradientStripFireId, H + 1);
    const std::vector<COLORREF> half = StretchedStrip(GradientStripFireId, H - top + 1);
    EXPECT_TRUE(c.Matches([&](int x, int y) {
      if (x == 0) return full[y];
      if (x == 1) return y >= top ? half[y - top] : Back;
      return Back;
    }));
  }
  // Taller than any table may grow: no bars, and no table grown for it.
  std::vector<float> levels(64, 0.0f);
  RenderSnapshot in = Bars(vtFFTGlass, levels);
  Canvas c(31, GradientTables::MaxSize);
  DrawGradientBars(c.Dc(), in, ComputePlotLayout(in, 31, GradientTables::MaxSize, SIZE{}), &m_tables);
  EXPECT_EQ(c.Count(Back), 31 * GradientTables::MaxSize);
  EXPECT_EQ(m_tables.Size(1), GradientTables::BaseSize);
}

TEST_F(GradientBars, NoBarsWithoutTablesOrStrips) {
  std::vector<float> levels(64, 0.0f);
  RenderSnapshot in = Bars(vtFFTFire, levels);
  const PlotLayout layout = ComputePlotLayout(in, 31, 50, SIZE{});
  Canvas c(31, 50);
  DrawGradientBars(c.Dc(), in, layout, nullptr);
  GradientTables unbuilt;
  DrawGradientBars(c.Dc(), in, layout, &unbuilt);
  GradientTables missing;
  missing.Build(m_screen, EmptyModule());
  EXPECT_TRUE(missing.Built());
  DrawGradientBars(c.Dc(), in, layout, &missing);
  EXPECT_EQ(c.Count(Back), 31 * 50);
}

TEST_F(GradientBars, BuildingTwiceKeepsTheFirstTablesAndReleaseEndsThem) {
  HBITMAP first = m_tables.Image(0);
  m_tables.Build(m_screen, Module());
  EXPECT_EQ(m_tables.Image(0), first);
  m_tables.Release();
  EXPECT_FALSE(m_tables.Built());
  EXPECT_EQ(m_tables.Image(0), nullptr);
  EXPECT_EQ(GetObjectType(first), 0u);  // the image itself is gone
  std::vector<float> levels(64, 0.0f);
  RenderSnapshot in = Bars(vtFFTFire, levels);
  Canvas c(31, 50);
  DrawGradientBars(c.Dc(), in, ComputePlotLayout(in, 31, 50, SIZE{}), &m_tables);
  EXPECT_EQ(c.Count(Back), 31 * 50);
}

TEST_F(GradientBars, RenderPassDrawsBarsOnAThousandEightyRowPlot) {
  ControlState control;
  control.properties.visType = vtFFTKryptonite;
  control.properties.arrayChannels = 1;
  control.FillDisplay(-200.0f, -200.0f);
  float* left = control.leftDisplay.data();
  for (int k = 1; k < 512; ++k) left[k] = -45.5f;
  Canvas target(1920, 1080);
  RenderPassInfo info;
  info = control.Draw(target.Dc(), RECT{0, 0, 1920, 1080}, &m_tables);
  ASSERT_TRUE(info.drawn);
  const int H = info.layout.plotHeight;
  ASSERT_GE(H, 1000);
  const int top = LevelToRow(-45.5f, H, Band(0, 1.0f));
  // Column 5 (between grid lines): background above the bar, the bar down to the plot's
  // bottom, its top in the strip's top colour.
  const std::vector<COLORREF> strip = StripRows(GradientStripKryptoniteId);
  EXPECT_EQ(target.At(5, top - 1), Back);
  EXPECT_EQ(target.At(5, top), strip[0]);
  EXPECT_EQ(target.At(5, H - 1), PixelOf(m_tables.Image(2), H - top, H - 1 - top));
  EXPECT_NE(target.At(5, H - 1), Back);
}

}  // namespace
