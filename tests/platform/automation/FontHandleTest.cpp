// The font object's drawing-layer handles: a handle stays valid through later changes for a
// while, and for as long as it is locked; an object changed in a loop holds a bounded number.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/automation/Font.h"

namespace {

ComPtr<IFont> MakeFont(LONGLONG size) {
  std::u16string name = u"DejaVu Sans";
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{size}, FW_NORMAL, 0, FALSE, FALSE, FALSE};
  ComPtr<IFont> font;
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFont, OutVoid(font)), S_OK);
  return font;
}

bool Valid(HFONT font) {
  LOGFONTA logfont{};
  return GetObjectA(font, sizeof logfont, &logfont) > 0;
}

class FontHandles : public ::testing::Test {
 protected:
  void SetUp() override { GdiSetScreenResolution(96, 96); }
};

TEST_F(FontHandles, AnObjectChangedInALoopKeepsOnlyRecentAndLockedHandles) {
  ComPtr<IFont> font = MakeFont(10000);
  std::vector<HFONT> handles;
  HFONT locked = nullptr;
  // 300 sizes, a point apart: each a description of its own, each handle taken.
  for (int i = 1; i <= 300; ++i) {
    ASSERT_EQ(font->put_Size(CY{i * 10000LL}), S_OK);
    HFONT handle = nullptr;
    ASSERT_EQ(font->get_hFont(&handle), S_OK);
    handles.push_back(handle);
    if (i == 2) {
      locked = handle;
      EXPECT_EQ(font->AddRefHfont(locked), S_OK);
      EXPECT_EQ(font->AddRefHfont(locked), S_OK);
    }
  }
  int valid = 0;
  for (HFONT handle : handles) valid += Valid(handle);
  // The current one, the sixteen before it and the locked one.
  EXPECT_EQ(valid, 18);
  EXPECT_TRUE(Valid(handles.back()));
  EXPECT_TRUE(Valid(handles[handles.size() - 17]));
  EXPECT_FALSE(Valid(handles[handles.size() - 18]));
  EXPECT_FALSE(Valid(handles.front()));
  EXPECT_TRUE(Valid(locked));

  // A lock holds until it is released as often as it was taken.
  EXPECT_EQ(font->ReleaseHfont(locked), S_OK);
  EXPECT_TRUE(Valid(locked));
  EXPECT_EQ(font->ReleaseHfont(locked), S_OK);
  EXPECT_FALSE(Valid(locked));
  EXPECT_EQ(font->ReleaseHfont(handles.back()), S_FALSE) << "not locked";
  EXPECT_EQ(font->AddRefHfont(handles.front()), S_FALSE) << "no longer the object's";
  EXPECT_EQ(font->AddRefHfont(nullptr), E_INVALIDARG);

  // A description used again gets its handle back while that is kept.
  ASSERT_EQ(font->put_Size(CY{295 * 10000LL}), S_OK);
  HFONT again = nullptr;
  ASSERT_EQ(font->get_hFont(&again), S_OK);
  EXPECT_EQ(again, handles[294]);
}

TEST_F(FontHandles, AHandleTakenBeforeAChangeStaysUsableAndGoesWithTheObject) {
  ComPtr<IFont> font = MakeFont(120000);
  HFONT before = nullptr;
  ASSERT_EQ(font->get_hFont(&before), S_OK);
  ASSERT_EQ(font->put_Bold(TRUE), S_OK);
  ASSERT_EQ(font->SetRatio(2, 3), S_OK);
  HFONT after = nullptr;
  ASSERT_EQ(font->get_hFont(&after), S_OK);
  EXPECT_NE(after, before);
  LOGFONTA logfont{};
  ASSERT_GT(GetObjectA(before, sizeof logfont, &logfont), 0);
  EXPECT_EQ(logfont.lfHeight, -16);
  EXPECT_EQ(logfont.lfWeight, FW_NORMAL);
  EXPECT_EQ(font->AddRefHfont(before), S_OK);
  font = nullptr;
  EXPECT_FALSE(Valid(before));
  EXPECT_FALSE(Valid(after));
}

}  // namespace
