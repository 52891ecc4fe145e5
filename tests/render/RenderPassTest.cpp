#include "render/RenderPass.h"

#include <cstring>
#include <string>

#include "Canvas.h"
#include "render/Colors.h"
#include "tests/render/ControlState.h"

namespace {

constexpr COLORREF TargetFill = RGB(9, 99, 199);

TEST(RenderPass, DrawsIntoTheBoundsOfATargetAtAnOffset) {
  ControlState control;
  control.properties.borderStyle = 1;
  control.properties.borderColor = 0x0000FF;
  control.properties.backColor = 0x102030;
  Canvas target(500, 300, TargetFill);
  RenderPassInfo info = control.Draw(target.Dc(), RECT{100, 50, 400, 250});
  EXPECT_TRUE(info.drawn);

  // The image is 300 × 200, laid out from its own origin with the default font's margins.
  const SIZE label = DefaultLabelSize();
  ASSERT_GT(label.cx, 0);
  EXPECT_EQ(info.layout.width, 300);
  EXPECT_EQ(info.layout.height, 200);
  EXPECT_EQ(info.layout.lastColumn, 300 - label.cx - 4);
  EXPECT_EQ(info.layout.lastRow, 200 - label.cy - 4);
  const int W = info.layout.plotWidth;
  const int H = info.layout.plotHeight;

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

// The margins come from the scales shown: none, or only the vertical one (both sizes measured,
// only the right margin taken). The scale font itself is the control's, made before the pass.
TEST(RenderPass, MarginsFollowTheScalesShown) {
  ControlState control;
  Canvas target(120, 80);
  control.properties.scaleXVisible = VARIANT_FALSE;
  control.properties.scaleYVisible = VARIANT_FALSE;
  RenderPassInfo info = control.Draw(target.Dc(), RECT{0, 0, 120, 80});
  EXPECT_EQ(info.layout.plotWidth, 120);
  EXPECT_EQ(info.layout.plotHeight, 80);

  control.properties.scaleYVisible = VARIANT_TRUE;
  info = control.Draw(target.Dc(), RECT{0, 0, 120, 80});
  EXPECT_EQ(info.layout.lastColumn, 120 - DefaultLabelSize().cx - 4);
  EXPECT_EQ(info.layout.lastRow, 79);
}

// The pass reads the snapshot and writes nothing back: drawn again, the same snapshot gives the
// same picture, and it is left as it was.
TEST(RenderPass, DrawsTheSameSnapshotTwiceAlikeAndLeavesItAsItWas) {
  ControlState control;
  control.properties.visType = vtFFTLinear;
  control.properties.borderStyle = bRaised;
  for (LONG i = 0; i < control.AnalysisSize(); ++i) control.leftDisplay[i] = -static_cast<float>(i % 90);
  Canvas target(300, 200), again(300, 200);
  const RenderSnapshot snapshot = control.Snapshot(target.Dc());
  const RenderSnapshot before = snapshot;
  RenderPassCache cache;
  EXPECT_TRUE(RenderPass(snapshot, nullptr, target.Dc(), RECT{0, 0, 300, 200}, &cache).drawn);
  EXPECT_TRUE(RenderPass(snapshot, nullptr, again.Dc(), RECT{0, 0, 300, 200}, &cache).drawn);
  EXPECT_TRUE(target.Matches([&](int x, int y) { return again.At(x, y); }));
  EXPECT_GT(target.Count(RGB(0x40, 0xFF, 0x40)), 300) << "the trace was drawn";
  EXPECT_EQ(std::memcmp(&before, &snapshot, sizeof(Spectrel2PropertyRecord)), 0);
  EXPECT_EQ(before.left, snapshot.left);
  EXPECT_EQ(before.right, snapshot.right);
  EXPECT_EQ(before.labelSize.cx, snapshot.labelSize.cx);
  EXPECT_EQ(before.scaleFont, snapshot.scaleFont);
}

TEST(RenderPass, MarginsIgnoreAGivenScaleFont) {
  ControlState control;
  HFONT big = CreateFontA(-30, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
  ASSERT_NE(big, nullptr);
  control.UseScaleFont(big);
  Canvas target(300, 200);
  RenderPassInfo info = control.Draw(target.Dc(), RECT{0, 0, 300, 200});
  EXPECT_EQ(control.ScaleFontHandle(), big);
  EXPECT_EQ(info.layout.lastColumn, 300 - DefaultLabelSize().cx - 4);
  EXPECT_EQ(info.layout.lastRow, 200 - DefaultLabelSize().cy - 4);
}

TEST(RenderPass, EmptyOrUnallocatableBoundsDrawNothing) {
  ControlState control;
  Canvas target(50, 50, TargetFill);
  const RECT bounds[] = {{10, 10, 10, 40},   {10, 10, 40, 10}, {40, 40, 10, 10},
                         {0, 0, -5, 20},     {0, 0, 0x7FFFFFFF, 0x7FFFFFFF},
                         {-0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
                         {0, 0, 1 << 20, 1 << 20}};
  for (const RECT& r : bounds) {
    RenderPassInfo info;
    info = control.Draw(target.Dc(), r);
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
      ControlState control;
      control.properties.visType = mode;
      control.properties.borderStyle = 3;
      const int w = std::max(1, static_cast<int>(label.cx) + 4 + extra);
      const int h = std::max(1, static_cast<int>(label.cy) + 4 + extra);
      Canvas target(w, h);
      RenderPassInfo info;
      info = control.Draw(target.Dc(), RECT{0, 0, w, h});
      EXPECT_TRUE(info.drawn) << mode << " " << extra;
    }
  }
}

// Wide images whose rows are a multiple of 256 bytes are drawn with spare columns on the right.
// Those must never reach the target, and the frame still lies on the bounds' last column.
TEST(RenderPass, WideImagesShowExactlyTheirBoundsInEveryMode) {
  for (LONG mode : {0, 1, 2}) {
    for (int w : {1024, 1023, 1088}) {
      ControlState control;
      control.properties.visType = mode;
      control.properties.borderStyle = 1;
      control.properties.borderColor = 0x0000FF;
      // Loud levels and full-scale samples: traces run to the plot's right edge and beyond.
      control.FillDisplay(0.0f, -3.0f);
      control.FillSamples(32767.0f, -32768.0f);
      Canvas target(w + 40, 60, TargetFill);
      RenderPassInfo info;
      info = control.Draw(target.Dc(), RECT{10, 5, 10 + w, 55});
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
    ControlState control;
    control.properties.backColor = bad;
    control.properties.gridVisible = VARIANT_FALSE;
    control.properties.scaleXVisible = VARIANT_FALSE;
    control.properties.scaleYVisible = VARIANT_FALSE;
    Canvas target(40, 30, TargetFill);
    control.Draw(target.Dc(), RECT{0, 0, 40, 30});
    EXPECT_EQ(target.Count(RGB(0, 0, 0)), 40 * 30) << std::hex << bad;
  }
  EXPECT_EQ(render::ToColorRef(0x80000000u | COLOR_BTNFACE), SysColor(COLOR_BTNFACE));
  EXPECT_EQ(render::ToColorRef(0x00123456u), 0x00123456u);
}

TEST(RenderPass, ReleasesEverythingItSelects) {
  // The pass leaves the target's selections alone and the scale font is the only object that
  // outlives it: many passes in every mode leave no objects selected into the target.
  ControlState control;
  Canvas target(200, 120);
  HGDIOBJ pen = GetCurrentObject(target.Dc(), OBJ_PEN);
  HGDIOBJ font = GetCurrentObject(target.Dc(), OBJ_FONT);
  HGDIOBJ bitmap = GetCurrentObject(target.Dc(), OBJ_BITMAP);
  for (LONG mode : {0, 1, 2, 3, 4, 5}) {
    control.properties.visType = mode;
    for (LONG border : {0, 1, 2, 3}) {
      control.properties.borderStyle = border;
      control.Draw(target.Dc(), RECT{0, 0, 200, 120});
    }
  }
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_PEN), pen);
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_FONT), font);
  EXPECT_EQ(GetCurrentObject(target.Dc(), OBJ_BITMAP), bitmap);
}

TEST(RenderPass, EqualBandEdgesDrawTheDefaultBandPicture) {
  // Waveform of silence with GridYMin and GridYMax both 0: the band is taken as 0 … 100, the
  // default one, so the trace lies on the centre row.
  ControlState control;
  control.properties.visType = 0;
  control.properties.gridVisible = VARIANT_FALSE;
  control.properties.scaleXVisible = VARIANT_FALSE;
  control.properties.scaleYVisible = VARIANT_FALSE;
  control.properties.gridYMin = 0;
  control.properties.gridYMax = 0;
  control.FillSamples(0.0f, 0.0f);
  Canvas target(100, 61);
  control.Draw(target.Dc(), RECT{0, 0, 100, 61});
  const COLORREF right = RGB(0xFF, 0xFF, 0x40);  // LineColorRight 0x40FFFF
  EXPECT_TRUE(target.Matches([&](int, int y) { return y == 30 ? right : RGB(0, 0, 0); }));
}

// A band with no height draws, labels included, exactly as the band of the default height from
// the same top, in every mode; it is not the default band itself.
TEST(RenderPass, EqualBandEdgesDrawTheDefaultHeightBandFromTheirTop) {
  auto draw = [](LONG mode, LONG top, LONG bottom, Canvas& target) {
    ControlState control;
    control.properties.visType = mode;
    control.properties.gridYMin = top;
    control.properties.gridYMax = bottom;
    for (LONG i = 0; i < control.AnalysisSize(); ++i) {
      control.leftDisplay.data()[i] = -static_cast<float>(i % 97);
      control.rightDisplay.data()[i] = -static_cast<float>(i % 61) - 20.0f;
      control.leftSamples.data()[i] = static_cast<float>((i * 389) % 65536 - 32768);
    }
    control.Draw(target.Dc(), RECT{0, 0, 300, 200});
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
    ControlState control;
    control.properties.backColor = backColor;
    control.properties.gridVisible = 0;
    control.properties.scaleXVisible = 0;
    control.properties.scaleYVisible = 0;
    control.properties.visType = 0;
    control.FillSamples(32767.0f, 32767.0f);  // the traces run along row 0, clear of the probe
    Canvas canvas(10, 10, RGB(1, 2, 3));
    control.Draw(canvas.Dc(), RECT{0, 0, 10, 10});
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
    LONG windowArraySize;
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
  ControlState kept, fresh;
  RenderPassCache cache;
  OffscreenImage& image = cache.image;
  HBITMAP previous = nullptr;
  int previousW = 0, previousH = 0;
  for (const Step& s : steps) {
    for (ControlState* c : {&kept, &fresh}) {
      c->SetAnalysisSize(s.windowArraySize);
      c->properties.visType = s.mode;
      c->properties.scaleXVisible = s.scales ? VARIANT_TRUE : VARIANT_FALSE;
      c->properties.scaleYVisible = s.scales ? VARIANT_TRUE : VARIANT_FALSE;
      c->properties.gridVisible = s.grid ? VARIANT_TRUE : VARIANT_FALSE;
      c->properties.borderStyle = s.border;
      c->properties.backColor = s.back;
      c->FillDisplay(s.level, s.level - 6.0f);
      // A rough spectrum, so that every point of a trace has a row of its own.
      for (LONG i = 0; i < c->AnalysisSize(); ++i) c->leftDisplay.data()[i] = s.level - static_cast<float>((i * 37) % 29);
      c->FillSamples(s.sample, -s.sample);
    }
    Canvas a(s.w + 20, s.h + 10, TargetFill), b(s.w + 20, s.h + 10, TargetFill);
    const RECT bounds{10, 5, 10 + s.w, 5 + s.h};
    RenderPassInfo info;
    info = kept.Draw(a.Dc(), bounds, nullptr, &cache);
    ASSERT_TRUE(info.drawn);
    fresh.Draw(b.Dc(), bounds);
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
