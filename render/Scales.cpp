#include "render/Scales.h"

#include <cstdio>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "render/Colors.h"
#include "render/GdiScope.h"
#include "render/ScaleLabels.h"

static SIZE MeasureText(HDC dc, const char* text) {
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
  return size;
}

static void DrawLabels(HDC dc, const ScaleLabelList& labels) {
  for (int i = 0; i < labels.count; ++i) {
    const ScaleLabel& l = labels.items[i];
    TextOutA(dc, l.x, l.y, l.text, static_cast<int>(std::strlen(l.text)));
  }
}

void DrawScales(HDC dc, const RenderSnapshot& in, const PlotLayout& layout) {
  const int W = layout.plotWidth;
  const int H = layout.plotHeight;
  const int tw = layout.labelMargin.cx, th = layout.labelMargin.cy;
  const COLORREF scaleColor = render::ToColorRef(in.scaleColor);
  if (in.scaleXVisible) render::FillRect(dc, 0, H, W + tw + 4, H + th + 4, scaleColor);
  if (in.scaleYVisible) render::FillRect(dc, W, 0, W + tw + 4, H + th + 4, scaleColor);

  SetTextColor(dc, render::ToColorRef(in.textColor));
  SetBkMode(dc, TRANSPARENT);

  ScaleFontMetrics font;
  char sizeText[12];
  std::snprintf(sizeText, sizeof sizeText, "%d", static_cast<int>(in.windowArraySize));
  const SIZE label = MeasureLabelText(dc);
  font.height = label.cy;
  font.widthMinus00 = label.cx;
  font.width22000 = MeasureText(dc, "22000").cx;
  font.widthAnalysisSize = MeasureText(dc, sizeText).cx;

  if (in.scaleXVisible) {
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    DrawLabels(dc, HorizontalScaleLabels(in, layout, font));
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    const char* caption = HorizontalCaption(in.visType);
    TextOutA(dc, 3, H + 3, caption, static_cast<int>(std::strlen(caption)));
  }
  if (in.scaleYVisible) {
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    DrawLabels(dc, VerticalScaleLabels(in, layout, font));
    TextOutA(dc, W + 3, 2, "dB", 2);
  }
  SetBkMode(dc, OPAQUE);
}
