#include "render/RenderPass.h"

#include <cstring>
#include <string>

#include "Canvas.h"
#include "render/Colors.h"
#include "tests/render/FontOwningEngine.h"

namespace {

constexpr COLORREF TargetFill = RGB(9, 99, 199);

TEST(RenderPass, DrawsIntoTheBoundsOfATargetAtAnOffset) {
  FontOwningEngine control;
  control.put_BorderStyle(1);
  control.put_BorderColor(0x0000FF);
  control.put_BackColor(0x102030);
  Canvas target(500, 300, TargetFill);
  RenderPassInfo info;
  ASSERT_EQ(RenderPass(control, nullptr, target.Dc(), RECT{100, 50, 400, 250}, &info), S_OK);
  EXPECT_TRUE(info.drawn);

  // The image is 300 × 200, laid out from its own origin with the default font's margins.
  const SIZE label = DefaultLabelSize();
  ASSERT_GT(label.cx, 0);
  EXPECT_EQ(info.layout.w, 300);
  EXPECT_EQ(info.layout.h, 200);
  EXPECT_EQ(info.layout.xr, 300 - label.cx - 4);
  EXPECT_EQ(info.layout.yb, 200 - label.cy - 4);
  const int W = info.layout.W;
  const int H = info.layout.H;

  const COLORREF red = RGB(255, 0, 0);
  const COLORREF back = RGB(0x30, 0x20, 0x10);
  const COLORREF face = SysColor(COLOR_BTNFACE);
  const COLORREF grid = RGB(0x70, 0x70, 0x70);
  // Outside the bounds the target is untouched; the frame lies on the bounds' outermost pixels.
  for (int x = 0; x < 500; ++x) {
    EXPECT_EQ(target.At(x, 49), TargetFill) << x;
    EXPECT_EQ(target.At(x, 250), TargetFill) << x;
  }
  for (int y = 0; y < 300; ++y) {
    EXPECT_EQ(target.At(99, y), TargetFill) << y;
    EXPECT_EQ(target.At(400, y), TargetFill) << y;
  }
  for (int x = 100; x < 400; ++x) {
    EXPECT_EQ(target.At(x, 50), red) << x;
    EXPECT_EQ(target.At(x, 249), red) << x;
  }
  for (int y = 50; y < 250; ++y) {
    EXPECT_EQ(target.At(100, y), red) << y;
    EXPECT_EQ(target.At(399, y), red) << y;
  }
  // Grid line G = 1 of nine; a plot pixel between lines shows the background (the default
  // levels lie far below the plot); the strips below and right of the plot the button face.
  EXPECT_EQ(target.At(100 + 5, 50 + (H - 1) / 9), grid);
  EXPECT_EQ(target.At(100 + 5, 50 + (H - 1) / 9 + 2), back);
  EXPECT_EQ(target.At(100 + W + 1, 50 + 1), face);
  EXPECT_EQ(target.At(100 + W - 2, 50 + H + 1), face);
}

TEST(RenderPass, CreatesTheDefaultScaleFontOnceAndOnlyWhenAScaleIsShown) {
  FontOwningEngine control;
  Canvas target(120, 80);
  control.put_ScaleXVisible(VARIANT_FALSE);
  control.put_ScaleYVisible(VARIANT_FALSE);
  RenderPassInfo info;
  RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 120, 80}, &info);
  EXPECT_FALSE(info.createdScaleFont);
  EXPECT_EQ(control.ScaleFontHandle(), nullptr);
  EXPECT_EQ(info.layout.W, 120);
  EXPECT_EQ(info.layout.H, 80);

  control.put_ScaleYVisible(VARIANT_TRUE);
  RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 120, 80}, &info);
  EXPECT_TRUE(info.createdScaleFont);
  HFONT font = control.ScaleFontHandle();
  ASSERT_NE(font, nullptr);
  LOGFONTA lf{};
  ASSERT_GT(GetObjectA(font, sizeof lf, &lf), 0);
  EXPECT_STREQ(lf.lfFaceName, "Small Fonts");
  EXPECT_EQ(lf.lfHeight, -MulDiv(7, GetDeviceCaps(target.Dc(), LOGPIXELSY), 72));
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
  EXPECT_EQ(lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut, 0);
  // Only the vertical scale: both sizes measured, only the right margin taken.
  EXPECT_EQ(info.layout.xr, 120 - DefaultLabelSize().cx - 4);
  EXPECT_EQ(info.layout.yb, 79);

  RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 120, 80}, &info);
  EXPECT_FALSE(info.createdScaleFont);
  EXPECT_EQ(control.ScaleFontHandle(), font);
}

TEST(RenderPass, DefaultScaleFontIsSevenPointsAtTheTargetsResolution) {
  const struct {
    int dpi, height;
  } cases[] = {{96, -9}, {120, -12}};
  for (const auto& c : cases) {
    GdiSetScreenResolution(c.dpi, c.dpi);
    {
      FontOwningEngine control;
      Canvas target(200, 100);  // a surface made with no reference takes the screen's resolution
      RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 200, 100}, nullptr);
      LOGFONTA lf{};
      ASSERT_GT(GetObjectA(control.ScaleFontHandle(), sizeof lf, &lf), 0);
      EXPECT_EQ(lf.lfHeight, c.height) << c.dpi;
    }
    GdiSetScreenResolution(96, 96);
  }
}

TEST(RenderPass, MarginsIgnoreAGivenScaleFont) {
  FontOwningEngine control;
  HFONT big = CreateFontA(-30, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  ASSERT_NE(big, nullptr);
  control.SetScaleFontHandle(big);
  Canvas target(300, 200);
  RenderPassInfo info;
  RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 300, 200}, &info);
  EXPECT_FALSE(info.createdScaleFont);
  EXPECT_EQ(control.ScaleFontHandle(), big);
  EXPECT_EQ(info.layout.xr, 300 - DefaultLabelSize().cx - 4);
  EXPECT_EQ(info.layout.yb, 200 - DefaultLabelSize().cy - 4);
}

TEST(RenderPass, EmptyOrUnallocatableBoundsDrawNothingAndSucceed) {
  FontOwningEngine control;
  Canvas target(50, 50, TargetFill);
  const RECT bounds[] = {{10, 10, 10, 40},   {10, 10, 40, 10}, {40, 40, 10, 10},
                         {0, 0, -5, 20},     {0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
                         {-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
                         {0, 0, 1 << 20, 1 << 20}};
  for (const RECT& r : bounds) {
    RenderPassInfo info;
    EXPECT_EQ(RenderPass(control, nullptr, target.Dc(), r, &info), S_OK);
    EXPECT_FALSE(info.drawn) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
  EXPECT_EQ(target.Count(TargetFill), 2500);
}

TEST(RenderPass, TinyControlsInEveryModeFinishWithOnlyTheCaptions) {
  // Bounds barely larger than the margins, or smaller: label steps and first indexes that would
  // divide by zero or go negative.
  const LONG modes[] = {0, 1, 2, 3, 4, 5, 7, -1};
  const SIZE label = DefaultLabelSize();
  for (LONG mode : modes) {
    for (int extra : {-30, -5, 0, 1, 2, 3, 6}) {
      FontOwningEngine control;
      control.put_VisType(mode);
      control.put_BorderStyle(3);
      const int w = std::max(1, static_cast<int>(label.cx) + 4 + extra);
      const int h = std::max(1, static_cast<int>(label.cy) + 4 + extra);
      Canvas target(w, h);
      RenderPassInfo info;
      EXPECT_EQ(RenderPass(control, nullptr, target.Dc(), RECT{0, 0, w, h}, &info), S_OK);
      EXPECT_TRUE(info.drawn) << mode << " " << extra;
    }
  }
}

// Wide images whose rows are a multiple of 256 bytes are drawn with spare columns on the right.
// Those must never reach the target, and the frame still lies on the bounds' last column.
TEST(RenderPass, WideImagesShowExactlyTheirBoundsInEveryMode) {
  for (LONG mode : {0, 1, 2}) {
    for (int w : {1024, 1023, 1088}) {
      FontOwningEngine control;
      control.put_VisType(mode);
      control.put_BorderStyle(1);
      control.put_BorderColor(0x0000FF);
      // Loud levels and full-scale samples: traces run to the plot's right edge and beyond.
      control.FillDisplay(0.0f, -3.0f);
      control.FillSamples(32767.0f, -32768.0f);
      Canvas target(w + 40, 60, TargetFill);
      RenderPassInfo info;
      ASSERT_EQ(RenderPass(control, nullptr, target.Dc(), RECT{10, 5, 10 + w, 55}, &info), S_OK);
      ASSERT_TRUE(info.drawn);
      for (int y = 0; y < 60; ++y) {
        for (int x = 10 + w; x < w + 40; ++x) ASSERT_EQ(target.At(x, y), TargetFill) << mode << " " << w << " " << x << "," << y;
        if (y >= 5 && y < 55) {
          ASSERT_EQ(target.At(10 + w - 1, y), RGB(255, 0, 0)) << mode << " " << w << " " << y;
        }
      }
    }
  }
}

TEST(RenderPass, UntranslatableColoursDrawBlack) {
  for (OLE_COLOR bad : {0x80000063u, 0x01000000u, 0xFFFFFFFFu}) {
    FontOwningEngine control;
    control.put_BackColor(bad);
    control.put_GridVisible(VARIANT_FALSE);
    control.put_ScaleXVisible(VARIANT_FALSE);
    control.put_ScaleYVisible(VARIANT_FALSE);
    Canvas target(40, 30, TargetFill);
    RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 40, 30}, nullptr);
    EXPECT_EQ(target.Count(RGB(0, 0, 0)), 40 * 30) << std::hex << bad;
  }
  EXPECT_EQ(render::ToColorRef(0x80000000u | COLOR_BTNFACE), SysColor(COLOR_BTNFACE));
  EXPECT_EQ(render::ToColorRef(0x00123456u), 0x00123456u);
}

TEST(RenderPass, ReleasesEverythingItSelects) {
  // The pass leaves the target's selections alone and the scale font is the only object that
  // outlives it: many passes in every mode leave no objects selected into the target.
  FontOwningEngine control;
  Canvas target(200, 120);
  HGDIOBJ pen = GetCurrentObject(target.Dc(), OBJ_PEN);
  HGDIOBJ font = GetCurrentObject(target.Dc(), OBJ_FONT);
  HGDIOBJ bitmap = GetCurrentObject(target.Dc(), OBJ_BITMAP);
  for (LONG mode : {0, 1, 2, 3, 4, 5}) {
    control.put_VisType(mode);
    for (LONG border : {0, 1, 2, 3}) {
      control.put_BorderStyle(border);
      RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 200, 120}, nullptr);
    }
  }
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_FONT), font);
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_BITMAP), bitmap);
}

TEST(RenderPass, EqualBandEdgesDrawTheDefaultBandPicture) {
  // Waveform of silence with GridYMin and GridYMax both 0: the band is taken as 0 … 100, the
  // default one, so the trace lies on the centre row.
  FontOwningEngine control;
  control.put_VisType(0);
  control.put_GridVisible(VARIANT_FALSE);
  control.put_ScaleXVisible(VARIANT_FALSE);
  control.put_ScaleYVisible(VARIANT_FALSE);
  control.put_GridYMin(0);
  control.put_GridYMax(0);
  control.FillSamples(0.0f, 0.0f);
  Canvas target(100, 61);
  RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 100, 61}, nullptr);
  const COLORREF right = RGB(0xFF, 0xFF, 0x40);  // LineColorRight 0x40FFFF
  EXPECT_TRUE(target.Matches([&](int, int y) { return y == 30 ? right : RGB(0, 0, 0); }));
}

// A band with no height draws, labels included, exactly as the band of the default height from
// the same top, in every mode; it is not the default band itself.
TEST(RenderPass, EqualBandEdgesDrawTheDefaultHeightBandFromTheirTop) {
  auto draw = [](LONG mode, LONG top, LONG bottom, Canvas& target) {
    FontOwningEngine control;
    control.put_VisType(mode);
    control.put_GridYMin(top);
    control.put_GridYMax(bottom);
    for (LONG i = 0; i < control.AnalysisSize(); ++i) {
      control.LeftDisplayData()[i] = -static_cast<float>(i % 97);
      control.RightDisplayData()[i] = -static_cast<float>(i % 61) - 20.0f;
      control.LeftSampleData()[i] = static_cast<float>((i * 389) % 65536 - 32768);
    }
    RenderPass(control, nullptr, target.Dc(), RECT{0, 0, 300, 200}, nullptr);
  };
  for (LONG mode : {0, 1, 2, 3, 4, 5}) {
    for (LONG top : {30, -40}) {
      Canvas flat(300, 200), tall(300, 200), standard(300, 200);
      draw(mode, top, top, flat);
      draw(mode, top, top + 100, tall);
      draw(mode, 0, 100, standard);
      EXPECT_TRUE(flat.Matches([&](int x, int y) { return tall.At(x, y); })) << "mode " << mode << " top " << top;
      EXPECT_FALSE(flat.Matches([&](int x, int y) { return standard.At(x, y); })) << "mode " << mode << " top " << top;
    }
  }
}

// A colour value with the high bit set names a system colour by its low byte, whatever else its
// high byte holds; the pass draws it as that colour.
TEST(RenderPass, HighBitColourValuesDrawTheSystemColourOfTheirLowByte) {
  auto background = [](OLE_COLOR backColor) {
    FontOwningEngine control;
    control.put_BackColor(backColor);
    control.put_GridVisible(0);
    control.put_ScaleXVisible(0);
    control.put_ScaleYVisible(0);
    control.put_VisType(0);
    control.FillSamples(32767.0f, 32767.0f);  // the traces run along row 0, clear of the probe
    Canvas canvas(10, 10, RGB(1, 2, 3));
    RenderPass(control, nullptr, canvas.Dc(), RECT{0, 0, 10, 10}, nullptr);
    return canvas.At(5, 5);
  };
  const COLORREF buttonFace = background(0x8000000F);
  ASSERT_NE(buttonFace, RGB(0, 0, 0));
  for (OLE_COLOR value : {0x8100000Fu, 0xFF00000Fu, 0x80FFFF0Fu}) {
    EXPECT_EQ(background(value), buttonFace) << std::hex << value;
  }
  EXPECT_EQ(background(0x0100000Fu), RGB(0, 0, 0)) << "a palette form draws black";
}

}  // namespace

namespace {

bool SamePixels(const Canvas& a, const Canvas& b) {
  GdiPixels pa{}, pb{};
  if (!GdiGetPixels(a.Bitmap(), &pa) || !GdiGetPixels(b.Bitmap(), &pb)) return false;
  if (pa.width != pb.width || pa.height != pb.height) return false;
  for (int y = 0; y < pa.height; ++y)
    if (std::memcmp(pa.bits + static_cast<std::size_t>(y) * pa.stride, pb.bits + static_cast<std::size_t>(y) * pb.stride,
                    static_cast<std::size_t>(pa.width) * 4) != 0)
      return false;
  return true;
}

// Passes in one kept image, each set up differently from the one before (loud traces, then
// quiet ones; scales and grid on, then off; another background; another size), give exactly the
// pictures of passes with an image of their own; the image is kept while the size stays and
// replaced when it changes.
TEST(RenderPass, AKeptImageGivesTheSamePicturesAsAFreshOne) {
  struct Step {
    LONG mode;
    int w, h;
    bool scales, grid;
    LONG border;
    OLE_COLOR back;
    float level, sample;
    LONG analysisSize;
  };
  // Traces: the axis, the plot's width and the analysis size change between passes of one size.
  const Step steps[] = {
      {1, 300, 200, true, true, 3, 0x102030, 0.0f, 32767.0f, 1024},
      {2, 300, 200, true, false, 0, 0x000000, -90.0f, 100.0f, 1024},
      {0, 300, 200, false, false, 1, 0xFFFFFF, -40.0f, -32768.0f, 1024},
      {2, 300, 200, false, true, 2, 0x8000000F, -10.0f, 0.0f, 1024},
      {2, 300, 200, false, true, 2, 0x8000000F, -10.0f, 0.0f, 4096},
      {1, 300, 200, false, true, 2, 0x8000000F, -10.0f, 0.0f, 256},
      {1, 300, 200, true, true, 2, 0x8000000F, -10.0f, 0.0f, 256},
      {1, 1024, 60, true, true, 1, 0x203040, -3.0f, 32767.0f, 1024},  // spare columns on the right
      {0, 1024, 60, true, false, 0, 0x000000, -200.0f, 0.0f, 1024},
      {2, 120, 300, true, true, 3, 0x404040, -50.0f, 5.0f, 16384},
  };
  FontOwningEngine kept, fresh;
  RenderPassCache cache;
  OffscreenImage& image = cache.image;
  HBITMAP previous = nullptr;
  int previousW = 0, previousH = 0;
  for (const Step& s : steps) {
    for (FontOwningEngine* c : {&kept, &fresh}) {
      c->put_WindowArraySize(s.analysisSize);
      c->put_VisType(s.mode);
      c->put_ScaleXVisible(s.scales ? VARIANT_TRUE : VARIANT_FALSE);
      c->put_ScaleYVisible(s.scales ? VARIANT_TRUE : VARIANT_FALSE);
      c->put_GridVisible(s.grid ? VARIANT_TRUE : VARIANT_FALSE);
      c->put_BorderStyle(s.border);
      c->put_BackColor(s.back);
      c->FillDisplay(s.level, s.level - 6.0f);
      // A rough spectrum, so that every point of a trace has a row of its own.
      for (LONG i = 0; i < c->AnalysisSize(); ++i) c->LeftDisplayData()[i] = s.level - static_cast<float>((i * 37) % 29);
      c->FillSamples(s.sample, -s.sample);
    }
    Canvas a(s.w + 20, s.h + 10, TargetFill), b(s.w + 20, s.h + 10, TargetFill);
    const RECT bounds{10, 5, 10 + s.w, 5 + s.h};
    RenderPassInfo info;
    ASSERT_EQ(RenderPass(kept, nullptr, a.Dc(), bounds, &info, &cache), S_OK);
    ASSERT_TRUE(info.drawn);
    ASSERT_EQ(RenderPass(fresh, nullptr, b.Dc(), bounds, nullptr), S_OK);
    EXPECT_TRUE(SamePixels(a, b)) << "mode " << s.mode << " at " << s.w << "x" << s.h;
    ASSERT_NE(image.Kept(), nullptr);
    if (s.w == previousW && s.h == previousH) {
      EXPECT_EQ(image.Kept(), previous) << "the image of the same size is kept";
    }
    previous = image.Kept();
    previousW = s.w;
    previousH = s.h;
  }
  // The kept image is an ordinary object: released, it is gone, and the next pass makes one.
  HBITMAP last = image.Kept();
  image.Release();
  EXPECT_EQ(image.Kept(), nullptr);
  EXPECT_EQ(GetObjectType(last), 0u);
}

}  // namespace
