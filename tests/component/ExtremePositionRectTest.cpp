// A container may hand the control any position rectangle. Applying it, and fitting it back to
// the extent before a direct redraw, must not overflow while the rectangle's size is taken.
#include <gtest/gtest.h>

#include <climits>

#include "component/Spectrel2.h"
#include "tools/container/Container.h"

namespace {

// (INT_MIN, INT_MIN, INT_MAX, INT_MAX) is wider and taller than a 32-bit difference holds; the
// in-place object applies it and the position fit brings it back to the extent's size without
// overflowing (the sanitizer build aborts on an overflow).
TEST(ExtremePositionRect, ExtremePositionRectangleIsAppliedAndFittedWithoutOverflow) {
  GdiSetScreenResolution(96, 96);
  ComObject<CSpectrel2>* created = nullptr;
  ASSERT_EQ(ComObject<CSpectrel2>::CreateInstance(&created), S_OK);
  ComPtr<ISpectrel2> control = static_cast<ISpectrel2*>(created);
  SpectrelContainer container{640, 480};
  ASSERT_EQ(container.Attach(control.Get()), S_OK);
  ASSERT_EQ(container.Embed(), S_OK);
  ASSERT_EQ(container.Activate({0, 0, 300, 200}), S_OK);
  ASSERT_EQ(container.Resize(300, 200), S_OK);
  container.PumpMessages();

  auto inPlace = container.Query<IOleInPlaceObject>();
  ASSERT_TRUE(inPlace);
  const RECT extreme{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_EQ(inPlace->SetObjectRects(&extreme, &extreme), S_OK);
  // A put draws directly, after fitting the position to the 300 × 200 extent.
  EXPECT_EQ(control->put_BackColor(0x0000FF), S_OK);
  container.PumpMessages();
  const RECT& fitted = container.Position();
  EXPECT_EQ(static_cast<long long>(fitted.right) - fitted.left, 300);
  EXPECT_EQ(static_cast<long long>(fitted.bottom) - fitted.top, 200);
  container.Close();
}

}  // namespace
