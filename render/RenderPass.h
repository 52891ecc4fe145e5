// One render pass: the whole control composed offscreen and copied to the target in one block.
//
// Errors in the render layer. The pass is its boundary and returns a status: always success, as
// a pass that cannot get its image draws nothing and says so in RenderPassInfo. It validates
// its bounds once; the drawing steps below trust them, clip through the drawing layer and return
// nothing. Tables are made by functions that report whether they could be, never by a
// constructor that fails.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"
#include "render/SpectrumLines.h"

class CSpectrel2Engine;
class GradientTables;

struct RenderPassInfo {
  // The pass drew and copied an image (false for empty bounds or an image that could not be
  // allocated).
  bool drawn = false;
  // The pass created the default scale font and stored it in the control, which owns it from
  // then on.
  bool createdScaleFont = false;
  PlotLayout layout;
};

// The offscreen image one pass leaves to the next. A control redraws at the same size many times
// a second, and making, clearing and releasing an image of that size each time costs more than
// filling it; the pass fills every pixel of its image before it draws, so a kept image shows
// nothing of the pass before. One image is kept, of the size the last pass used: a pass at
// another size releases it and keeps its own. Control's thread only, like the passes.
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
// offscreen image and the points of the spectrum traces. Control's thread only.
struct RenderPassCache {
  OffscreenImage image;
  SpectrumTrace spectrum;
};

// Draws the control into bounds of the target. Always reports success: bounds of no width or
// height, and an image too large to allocate, draw nothing. tables may be null (no bars) and
// grow when a plot is taller than them; info may be null. With a cache, the pass draws in the
// image and with the buffers kept there (made or replaced as the size needs); without, in ones of
// its own, released at its end. The picture is the same either way.
HRESULT RenderPass(CSpectrel2Engine& control, GradientTables* tables, HDC target, const RECT& bounds,
                   RenderPassInfo* info, RenderPassCache* cache = nullptr);

// The default scale font, the scale font property's default at the surface's vertical resolution.
HFONT CreateDefaultScaleFont(HDC surface);
