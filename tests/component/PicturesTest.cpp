// The control's pictures, reached as a host reaches them: taken on the control's thread through
// QueryInterface, drawn later and on other threads, against what the control's own view drew at
// the same moment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "OndrelSpectrel2Pictures.h"
#include "component/Spectrel2.h"
#include "platform/automation/Font.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Memory.h"
#include "tools/container/Container.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

Pixels PixelsOf(HBITMAP bitmap) {
  GdiPixels px{};
  Pixels out;
  if (!bitmap || !GdiGetPixels(bitmap, &px)) return out;
  for (int y = 0; y < px.height; ++y) out.insert(out.end(), px.bits + y * px.stride, px.bits + y * px.stride + px.width);
  return out;
}

// The picture drawn into a bitmap of its own size, on the calling thread.
Pixels Drawn(ISpectrel2Picture* picture) {
  LONG width = 0, height = 0;
  if (FAILED(picture->GetSize(&width, &height))) return {};
  HBITMAP bitmap = GdiCreateBitmap(width, height);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  const HRESULT hr = picture->Draw(dc, 0, 0);
  SelectObject(dc, previous);
  DeleteDC(dc);
  Pixels pixels = SUCCEEDED(hr) ? PixelsOf(bitmap) : Pixels{};
  DeleteObject(bitmap);
  return pixels;
}

class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    baselineObjects = CurrentComModule().ObjectCount();
    ComObject<CSpectrel2>* created = nullptr;
    ASSERT_EQ(ComObject<CSpectrel2>::CreateInstance(&created), S_OK);
    control = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(container.Attach(control.Get()), S_OK);
    ASSERT_EQ(container.Embed(), S_OK);
    // Activated once, as a frame sequence's host does: the gradient tables are built.
    ASSERT_EQ(container.Activate({0, 0, 320, 200}), S_OK);
    container.PumpMessages();
    ASSERT_EQ(container.Deactivate(), S_OK);
    container.PumpMessages();
    ASSERT_EQ(control->QueryInterface(IID_ISpectrel2Pictures, OutVoid(pictures)), S_OK);
    ASSERT_EQ(control->SetFormatArray(FQ_44_KHZ, STEREO), S_OK);
  }
  void TearDown() override {
    pictures = nullptr;
    control = nullptr;
    container.Close();
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control or a picture leaked";
  }

  // A stereo block of 1024 frames that moves with step, and a refresh tick.
  void Feed(int step) {
    SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, 2048);
    auto* v = static_cast<SHORT*>(block->pvData);
    for (int i = 0; i < 1024; ++i) {
      v[2 * i] = static_cast<SHORT>(std::lround(20000 * std::sin(2 * M_PI * (20 + 7 * step) * i / 1024)));
      v[2 * i + 1] = static_cast<SHORT>(std::lround(9000 * std::sin(2 * M_PI * (90 + 3 * step) * i / 1024)));
    }
    ASSERT_EQ(control->SendArray(&block), S_OK);
    SafeArrayDestroy(block);
    ASSERT_EQ(control->_OnTimer(), S_OK);
  }

  // The control's view now, at width × height, as the container draws it.
  Pixels View(int width, int height) {
    HBITMAP view = container.DrawViewToBitmap(width, height, {0, 0, width, height});
    Pixels pixels = PixelsOf(view);
    if (view) DeleteObject(view);
    return pixels;
  }

  // A font object of the host's as the scale font: the control lets go of the one before.
  void SetFont(const char16_t* face, LONGLONG size) {
    std::u16string name = face;
    FONTDESC description{sizeof(FONTDESC), name.data(), CY{size}, 700, 0, FALSE, FALSE, FALSE};
    ComPtr<IFontDisp> font;
    ASSERT_EQ(OleCreateFontIndirect(&description, IID_IFontDisp, OutVoid(font)), S_OK);
    ASSERT_EQ(control->putref_ScaleFont(font.Get()), S_OK);
  }

  ComPtr<ISpectrel2Picture> Take(int width, int height) {
    ComPtr<ISpectrel2Picture> picture;
    EXPECT_EQ(pictures->TakePicture(width, height, picture.GetAddressOf()), S_OK);
    return picture;
  }

  LONG baselineObjects = 0;
  SpectrelContainer container{640, 480};
  ComPtr<ISpectrel2> control;
  ComPtr<ISpectrel2Pictures> pictures;
};

// In every display mode, with and without a scale font of the host's, at a size whose bars need
// taller gradient tables than the control starts with: a picture drawn on another thread while
// the control moves on (new levels, another colour, another font, taller tables for a later
// picture), and after, is the view the control drew when the picture was taken.
TEST_F(Pictures, APictureDrawsTheViewOfItsMomentWhateverTheControlDoesAfter) {
  const struct {
    int width, height;
  } sizes[] = {{300, 200}, {480, 700}};
  for (LONG mode = 0; mode <= 5; ++mode) {
    for (bool hostFont : {false, true}) {
      for (const auto& size : sizes) {
        SCOPED_TRACE("mode " + std::to_string(mode) + (hostFont ? ", a host's font" : "") + ", " +
                     std::to_string(size.width) + "x" + std::to_string(size.height));
        ASSERT_EQ(control->put_VisType(static_cast<VisTypeConstants>(mode)), S_OK);
        ASSERT_EQ(control->put_BackColor(0x102030), S_OK);
        if (hostFont) SetFont(u"DejaVu Sans", 110000);
        Feed(static_cast<int>(mode));
        const Pixels view = View(size.width, size.height);
        ComPtr<ISpectrel2Picture> picture = Take(size.width, size.height);
        ASSERT_TRUE(picture);
        // The control goes on while another thread draws the picture: new levels, another colour
        // and font, and a taller picture, whose bars need taller tables.
        std::vector<Pixels> drawn(3);
        std::thread drawer([&] {
          for (Pixels& p : drawn) p = Drawn(picture.Get());
        });
        Feed(static_cast<int>(mode) + 9);
        ASSERT_EQ(control->put_BackColor(0x00FF00), S_OK);
        SetFont(u"DejaVu Sans Mono", 70000);
        ComPtr<ISpectrel2Picture> taller = Take(size.width, size.height + 900);
        drawer.join();
        for (const Pixels& p : drawn) EXPECT_TRUE(p == view);
        EXPECT_TRUE(Drawn(picture.Get()) == view);
      }
    }
  }
}

// Pictures of many moments, drawn by several threads at once, each picture by two of them, after
// the control itself is gone: each is its moment's view.
TEST_F(Pictures, PicturesDrawOnManyThreadsAtOnceAndOutliveTheControl) {
  constexpr int Moments = 8, Threads = 4;
  ASSERT_EQ(control->put_VisType(vtFFTFire), S_OK);
  std::vector<Pixels> views;
  std::vector<ComPtr<ISpectrel2Picture>> taken;
  for (int m = 0; m < Moments; ++m) {
    ASSERT_EQ(control->put_VisType(static_cast<VisTypeConstants>(m % 6)), S_OK);
    Feed(m);
    views.push_back(View(320, 240));
    taken.push_back(Take(320, 240));
  }
  pictures = nullptr;
  control = nullptr;
  container.Close();
  std::vector<std::vector<Pixels>> drawn(Threads, std::vector<Pixels>(Moments));
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int m = t % 2; m < Moments; m += 2) drawn[t][m] = Drawn(taken[m].Get());
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < Threads; ++t) {
    for (int m = t % 2; m < Moments; m += 2) EXPECT_TRUE(drawn[t][m] == views[m]) << "thread " << t << ", moment " << m;
  }
  taken.clear();
}

TEST_F(Pictures, BadArgumentsAreRefused) {
  ComPtr<ISpectrel2Picture> picture;
  EXPECT_EQ(pictures->TakePicture(100, 100, nullptr), E_POINTER);
  for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-5, 10}, {32768, 10}, {10, 40000}}) {
    EXPECT_EQ(pictures->TakePicture(width, height, picture.GetAddressOf()), E_INVALIDARG) << width << "x" << height;
    EXPECT_FALSE(picture);
  }
  ASSERT_EQ(pictures->TakePicture(100, 60, picture.GetAddressOf()), S_OK);
  LONG w = 0, h = 0;
  EXPECT_EQ(picture->GetSize(&w, &h), S_OK);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 60);
  EXPECT_EQ(picture->GetSize(nullptr, &h), E_POINTER);
  EXPECT_EQ(picture->Draw(nullptr, 0, 0), E_POINTER);
  // A place that would put its right or bottom edge past the largest coordinate.
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(picture->Draw(dc, 0x7FFFFFF0, 0), E_INVALIDARG);
  DeleteDC(dc);
}

}  // namespace
