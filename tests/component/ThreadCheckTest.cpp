// The control belongs to the thread that made it: its automation and levels members, the
// framework's entry points, its window's messages and its refresh timer's Start and Stop check
// that they run there, and a call from another thread ends the process instead of racing on its
// state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "component/Spectrel2.h"
#include "platform/com/Apartment.h"
#include "platform/com/ComObject.h"
#include "platform/gdi/Gdi.h"

namespace {

void OnAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

class ControlDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComObject<CSpectrel2>* created = nullptr;
    ASSERT_EQ(ComObject<CSpectrel2>::CreateInstance(&created), S_OK);
    control = created;
    spectrel = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(spectrel.As(&oleObject), S_OK);
    ASSERT_EQ(spectrel.As(&view), S_OK);
    ASSERT_EQ(spectrel.As(&inPlace), S_OK);
    ASSERT_EQ(spectrel.As(&levels), S_OK);
  }
  void TearDown() override {
    levels = nullptr;
    inPlace = nullptr;
    view = nullptr;
    oleObject = nullptr;
    spectrel = nullptr;
    CoUninitialize();
  }

  CSpectrel2* control = nullptr;  // kept alive by spectrel
  ComPtr<ISpectrel2> spectrel;
  ComPtr<IOleObject> oleObject;
  ComPtr<IViewObject> view;
  ComPtr<IOleInPlaceObjectWindowless> inPlace;
  ComPtr<ISpectrel2Levels> levels;
};

TEST_F(ControlDeathTest, EntryPointsFromAnotherThreadEndTheProcess) {
  HDC surface = CreateCompatibleDC(nullptr);
  HBITMAP image = CreateCompatibleBitmap(surface, 40, 30);
  HGDIOBJ previous = SelectObject(surface, image);
  SIZEL extent{2646, 1323};
  RECT rect{0, 0, 100, 50};
  RECTL bounds{0, 0, 40, 30};
  DWORD connection = 0;
  LRESULT result = 0;
  LONG value = 0;
  VARIANT_BOOL flag = 0;
  OLE_COLOR color = 0;
  float level = 0;
  const struct {
    const char* name;
    std::function<void()> call;
  } entries[] = {
      {"put_BackColor", [&] { spectrel->put_BackColor(0x102030); }},
      {"get_LineColorRight", [&] { spectrel->get_LineColorRight(&color); }},
      {"put_GridVisible", [&] { spectrel->put_GridVisible(0); }},
      {"get_ScaleXVisible", [&] { spectrel->get_ScaleXVisible(&flag); }},
      {"put_VisType", [&] { spectrel->put_VisType(vtFFTLinear); }},
      {"put_WindowArraySize", [&] { spectrel->put_WindowArraySize(256); }},
      {"get_GridYMax", [&] { spectrel->get_GridYMax(&value); }},
      {"put_WindowFFTType", [&] { spectrel->put_WindowFFTType(fftWindowHanning); }},
      {"SetFormatArray", [&] { spectrel->SetFormatArray(FQ_48_KHZ, STEREO); }},
      {"SendArray", [&] { spectrel->SendArray(nullptr); }},
      {"_OnTimer", [&] { spectrel->_OnTimer(); }},
      {"putref_ScaleFont", [&] { spectrel->putref_ScaleFont(nullptr); }},
      {"GetShownLevels", [&] { levels->GetShownLevels(0, 0, 1, &level); }},
      {"SetClientSite", [&] { oleObject->SetClientSite(nullptr); }},
      {"SetExtent", [&] { oleObject->SetExtent(DVASPECT_CONTENT, &extent); }},
      {"DoVerb", [&] { oleObject->DoVerb(OLEIVERB_HIDE, nullptr, nullptr, -1, nullptr, nullptr); }},
      {"Unadvise", [&] { oleObject->Unadvise(connection); }},
      {"Close", [&] { oleObject->Close(OLECLOSE_NOSAVE); }},
      {"Draw", [&] { view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, surface, &bounds, nullptr, nullptr, 0); }},
      {"SetObjectRects", [&] { inPlace->SetObjectRects(&rect, &rect); }},
      {"HandleWindowMessage", [&] { inPlace->OnWindowMessage(WM_MOUSEMOVE, 0, 0, &result); }},
      {"InPlaceDeactivate", [&] { inPlace->InPlaceDeactivate(); }},
      {"Start", [&] { control->Start(30); }},
      {"Stop", [&] { control->Stop(); }},
  };
  for (const auto& entry : entries) {
    EXPECT_DEATH(OnAnotherThread(entry.call), std::string("thread check failed: ") + entry.name + " ran on thread");
  }
  // On the control's own thread every one of them runs.
  for (const auto& entry : entries) entry.call();
  ASSERT_EQ(spectrel->get_BackColor(&color), S_OK);
  EXPECT_EQ(color, 0x102030u);
  ASSERT_EQ(spectrel->get_ArrayFrequency(&value), S_OK);
  EXPECT_EQ(value, 48000);
  ASSERT_EQ(spectrel->get_WindowArraySize(&value), S_OK);
  EXPECT_EQ(value, 256);
  SelectObject(surface, previous);
  DeleteObject(image);
  DeleteDC(surface);
}

}  // namespace
