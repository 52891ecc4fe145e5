#include "render/RenderPass.h"

#include "platform/gdi/Gdi.h"
#include "render/Border.h"
#include "render/Colors.h"
#include "render/GdiScope.h"
#include "render/GradientBars.h"
#include "render/Grid.h"
#include "render/Scales.h"
#include "render/SpectrumLines.h"
#include "render/Waveform.h"

// Traces and bars walk the image column by column. When a row is a multiple of 256 bytes the
// rows of a column fall into a few cache sets and evict one another, so such images get a few
// spare columns on the right, never shown: the final copy takes the first w columns only.
int PaddedImageWidth(int w) {
  constexpr int ColumnsPerLine = 16;  // 64-byte cache lines of 32-bit pixels
  if (w < 256 || w % (4 * ColumnsPerLine) != 0 || w > 0x7FFFFFFF - ColumnsPerLine) return w;
  return w + ColumnsPerLine;
}

HBITMAP OffscreenImage::Take(HDC reference, int width, int height) {
  if (m_bitmap && m_width == width && m_height == height) return m_bitmap;
  Release();
  m_bitmap = CreateCompatibleBitmap(reference, width, height);
  if (m_bitmap) {
    m_width = width;
    m_height = height;
  }
  return m_bitmap;
}

void OffscreenImage::Release() {
  if (m_bitmap) DeleteObject(m_bitmap);
  m_bitmap = nullptr;
  m_width = 0;
  m_height = 0;
}

RenderPassInfo RenderPass(const RenderSnapshot& in, const GradientTables* tables, HDC target, const RECT& bounds,
                          RenderPassCache* cache) {
  RenderPassInfo out;
  // Bounds of no width or height have nothing to show.
  const long long wide = static_cast<long long>(bounds.right) - bounds.left;
  const long long high = static_cast<long long>(bounds.bottom) - bounds.top;
  if (wide <= 0 || high <= 0 || wide > 0x7FFFFFFF || high > 0x7FFFFFFF) return out;
  const int w = static_cast<int>(wide);
  const int h = static_cast<int>(high);

  // An image that cannot be allocated leaves the target as it is.
  const int imageWidth = PaddedImageWidth(w);
  // The surface is made fresh every pass, so that it starts in the platform's initial state
  // (default font, colours, modes, position) whatever the pass before left in its own.
  render::ScopedMemorySurface image = cache ? render::ScopedMemorySurface(target, cache->image.Take(target, imageWidth, h))
                                            : render::ScopedMemorySurface(target, imageWidth, h);
  if (!image.Valid()) return out;
  HDC dc = image.Dc();

  // Every pixel is filled, the spare columns too: a new image needs no clearing first, and a
  // kept one shows nothing of the pass before.
  render::FillRect(dc, 0, 0, imageWidth, h, render::ToColorRef(in.backColor));

  const bool scales = in.scaleXVisible || in.scaleYVisible;
  // The margins come from a surface's own default font, whatever the scale font is.
  const PlotLayout layout = ComputePlotLayout(in, w, h, in.labelSize);
  out.layout = layout;
  {
    // The scale font stays selected through the scales; the previous font goes back after them.
    render::SelectGuard fontSelected(dc, scales ? in.scaleFont : nullptr);
    if (in.gridVisible) DrawGrid(dc, in, layout);
    render::ScopedPen pen(dc, render::ToColorRef(in.lineColorLeft));
    if (IsLineMode(in.visType)) {
      DrawSpectrumLines(dc, in, layout, pen, cache ? &cache->spectrum : nullptr);
    } else if (IsBarMode(in.visType)) {
      DrawGradientBars(dc, in, layout, tables);
    } else {
      DrawWaveform(dc, in, layout, pen);
    }
    pen.Release();
    if (scales) DrawScales(dc, in, layout);
  }
  DrawBorder(dc, in.borderStyle, in.borderColor, w, h);
  BitBlt(target, bounds.left, bounds.top, w, h, dc, 0, 0, SRCCOPY);
  out.drawn = true;
  return out;
}
