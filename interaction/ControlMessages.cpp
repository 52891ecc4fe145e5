#include "interaction/ControlMessages.h"

#include <algorithm>

#include "interaction/ValueMapping.h"
#include "platform/RectSpan.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"

SIZE MeasureLabelSize(HWND window) {
  if (!window) return SIZE{0, 0};
  HDC dc = GetDC(window);
  const SIZE label = MeasureLabelText(dc);
  if (dc) ReleaseDC(window, dc);
  return label;
}

namespace {

// Marks the control as adjusting its size or position for the scope's duration.
class AdjustingScope {
 public:
  // The earlier value is restored, not simply cleared, so an inner scope cannot end an outer one's
  // protection.
  explicit AdjustingScope(InteractionState& state) : m_state(state), m_previous(state.adjusting) {
    state.adjusting = true;
  }
  ~AdjustingScope() { m_state.adjusting = m_previous; }
  AdjustingScope(const AdjustingScope&) = delete;
  AdjustingScope& operator=(const AdjustingScope&) = delete;

 private:
  InteractionState& m_state;
  bool m_previous;
};

PointerValues MapMessagePoint(InteractionHost& host, int x, int y) {
  const Spectrel2PropertyRecord& in = host.MappingProperties();
  const RECT position = host.Position();
  const PlotLayout layout =
      ComputePlotLayout(in, SaturatedSpan(position.left, position.right), SaturatedSpan(position.top, position.bottom),
                        MeasureLabelSize(host.Window()));
  return MapPointer(in, layout, x, y);
}

}  // namespace

bool HandleControlMessage(InteractionHost& host, UINT msg, WPARAM, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      const PointerValues v = MapMessagePoint(host, x, y);
      PointerEventSink& events = host.Events();
      if (msg == WM_MOUSEMOVE) {
        events.MouseMove(x, y, v.xValue, v.yValue);
      } else if (msg == WM_LBUTTONDOWN) {
        events.MouseDown(x, y, v.xValue, v.yValue);
      } else {
        events.MouseUp(x, y, v.xValue, v.yValue);
        events.MouseClick(x, y);
      }
      *result = 0;
      return true;
    }
    case WM_LBUTTONDBLCLK:
      host.Events().MouseDblClick();
      *result = 0;
      return true;
    case WM_ERASEBKGND:
      // The render pass paints every pixel; erasing first would only flicker.
      *result = 1;
      return true;
    case WM_SIZE: {
      const int width = LOWORD(static_cast<DWORD_PTR>(lParam));
      const int height = HIWORD(static_cast<DWORD_PTR>(lParam));
      if ((width < Spectrel2MinimumWidth || height < Spectrel2MinimumHeight) && !host.Interaction().adjusting) {
        AdjustingScope scope(host.Interaction());
        // Each dimension is raised to its minimum; one already large enough keeps its size.
        const RECT position = host.Position();
        RECT raised{position.left, position.top, SaturatedEdge(position.left, std::max(width, Spectrel2MinimumWidth)),
                    SaturatedEdge(position.top, std::max(height, Spectrel2MinimumHeight))};
        host.ReportPosition(raised);
      }
      return false;
    }
    case WM_MOVE: {
      // An empty rectangle never matches the extent, so the fit always sizes it from (x, y).
      const int x = GET_X_LPARAM(lParam);
      const int y = GET_Y_LPARAM(lParam);
      if (!host.Interaction().adjusting) {
        AdjustingScope scope(host.Interaction());
        host.FitPosition(RECT{x, y, x, y});
      }
      return false;
    }
    default:
      return false;
  }
}
