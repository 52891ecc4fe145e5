// One render pass: the whole control composed offscreen from a snapshot and copied to the target
// in one block. The pass reads the snapshot and the gradient tables and writes nothing but pixels
// (and its own cache): whatever it needs that must be made first, the scale font and tables tall
// enough for the plot, its owner makes before it runs.
//
// Errors in the render layer. Drawing cannot fail in a way anyone could act on: a pass that
// cannot get its image draws nothing and says so in what it returns. It validates its bounds
// once; the drawing steps below trust them, clip through the drawing layer and return nothing.
// Tables are made by functions that report whether they could be, never by a constructor that
// fails.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderSnapshot.h"
#include "render/SpectrumLines.h"

class GradientTables;

struct RenderPassInfo {
  // The pass drew and copied an image (false for empty bounds or an image that could not be
  // allocated).
  bool drawn = false;
  PlotLayout layout;
};

// The offscreen image one pass leaves to the next. A control redraws at the same size many times
// a second, and making, clearing and releasing an image of that size each time costs more than
// filling it; the pass fills every pixel of its image before it draws, so a kept image shows
// nothing of the pass before. One image is kept, of the size the last pass used: a pass at
// another size releases it and keeps its own. One thread at a time, like the passes that use it.
class OffscreenImage {
 public:
  OffscreenImage() = default;
  ~OffscreenImage() { Release(); }
  OffscreenImage(const OffscreenImage&) = delete;
  OffscreenImage& operator=(const OffscreenImage&) = delete;

  // An image of width × height compatible with reference: the kept one when it has that size,
  // else a new one, kept from then on. Null when it cannot be made (nothing is kept then).
  HBITMAP Take(HDC reference, int width, int height);
  // Frees the kept image.
  void Release();
  HBITMAP Kept() const { return m_bitmap; }

 private:
  HBITMAP m_bitmap = nullptr;
  int m_width = 0;
  int m_height = 0;
};

// What one pass leaves to the next, so that a redraw at the same size makes nothing anew: the
// offscreen image and the points of the spectrum traces. A pass's own working memory, never part
// of what it draws: one cache for each thread that runs passes.
struct RenderPassCache {
  OffscreenImage image;
  SpectrumTrace spectrum;
};

// Draws the snapshot into bounds of the target. Bounds of no width or height, and an image too
// large to allocate, draw nothing. tables may be null (no bars); a table that does not cover the
// plot's height draws no bars either (see CoverGradientTable). With a cache, the pass draws in the
// image and with the buffers kept there (made or replaced as the size needs); without, in ones of
// its own, released at its end. The picture is the same either way.
RenderPassInfo RenderPass(const RenderSnapshot& snapshot, const GradientTables* tables, HDC target, const RECT& bounds,
                          RenderPassCache* cache = nullptr);
