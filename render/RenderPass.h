// One render pass: the whole control composed offscreen and copied to the target in one block.
#pragma once

#include "platform/WinTypes.h"
#include "render/PlotLayout.h"
#include "render/RenderInputs.h"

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

// Draws the control into bounds of the target. Always reports success: bounds of no width or
// height, and an image too large to allocate, draw nothing. tables may be null (no bars) and
// grow when a plot is taller than them; info may be null.
HRESULT RenderPass(CSpectrel2Engine& control, GradientTables* tables, HDC target, const RECT& bounds,
                   RenderPassInfo* info);

// The default scale font, the scale font property's default at the surface's vertical resolution.
HFONT CreateDefaultScaleFont(HDC surface);
