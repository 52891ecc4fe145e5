// A host built separately calls the font object by vtable slot; these tests call the slots
// through plain function pointers, so a reordered or missing member shows.
#include <gtest/gtest.h>

#include "platform/automation/Font.h"

namespace {

// Reads the vtable pointer stored at the start of the object and treats the chosen entry as a
// plain function. The object is then passed explicitly as the first argument. Slots 0 to 2 belong
// to IUnknown, so the font's own members start at 3.
template <class Fn>
Fn Slot(void* object, int index) {
  void** vtable = *static_cast<void***>(object);
  return reinterpret_cast<Fn>(vtable[index]);
}

TEST(FontLayout, FontMembersSitInTheirSlots) {
  std::u16string name = u"Arial";
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{120000}, 400, 0, FALSE, FALSE, FALSE};
  ComPtr<IFont> font;
  ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFont, OutVoid(font)), S_OK);
  void* f = font.Get();

  BSTR got = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, BSTR*)>(f, 3)(f, &got), S_OK);
  EXPECT_EQ(SysStringLen(got), 5u);
  SysFreeString(got);
  // Written through slot 6 and read back through slot 5, so a getter and setter in swapped order
  // would fail here.
  ASSERT_EQ(Slot<HRESULT (*)(void*, CY)>(f, 6)(f, CY{90000}), S_OK);
  CY size{};
  ASSERT_EQ(Slot<HRESULT (*)(void*, CY*)>(f, 5)(f, &size), S_OK);
  EXPECT_EQ(size.int64, 90000);
  ASSERT_EQ(Slot<HRESULT (*)(void*, BOOL)>(f, 8)(f, TRUE), S_OK);  // put_Bold
  SHORT weight = 0;
  ASSERT_EQ(Slot<HRESULT (*)(void*, SHORT*)>(f, 15)(f, &weight), S_OK);  // get_Weight
  // Boldness has no storage of its own: setting it through slot 8 shows up as weight 700 in slot
  // 15.
  EXPECT_EQ(weight, 700);
  ASSERT_EQ(Slot<HRESULT (*)(void*, BOOL)>(f, 14)(f, TRUE), S_OK);  // put_Strikethrough
  BOOL strike = FALSE;
  ASSERT_EQ(Slot<HRESULT (*)(void*, BOOL*)>(f, 13)(f, &strike), S_OK);
  EXPECT_TRUE(strike);
  ASSERT_EQ(Slot<HRESULT (*)(void*, SHORT)>(f, 18)(f, 2), S_OK);  // put_Charset
  SHORT charset = 0;
  ASSERT_EQ(Slot<HRESULT (*)(void*, SHORT*)>(f, 17)(f, &charset), S_OK);
  EXPECT_EQ(charset, 2);
  HFONT handle = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, HFONT*)>(f, 19)(f, &handle), S_OK);
  EXPECT_NE(handle, nullptr);
  IFont* clone = nullptr;
  ASSERT_EQ(Slot<HRESULT (*)(void*, IFont**)>(f, 20)(f, &clone), S_OK);
  EXPECT_EQ(Slot<HRESULT (*)(void*, IFont*)>(f, 21)(f, clone), S_OK);  // IsEqual
  clone->Release();
  // A ratio with a zero in it cannot scale anything and is refused.
  EXPECT_EQ(Slot<HRESULT (*)(void*, LONG, LONG)>(f, 22)(f, 0, 0), E_FAIL);  // SetRatio
  TEXTMETRICOLE tm{};
  EXPECT_EQ(Slot<HRESULT (*)(void*, TEXTMETRICOLE*)>(f, 23)(f, &tm), S_OK);
  EXPECT_EQ(Slot<HRESULT (*)(void*, HFONT)>(f, 24)(f, handle), S_OK);  // AddRefHfont
  // The font never handed out this made-up handle, so releasing it answers S_FALSE, which is not a
  // failure code.
  EXPECT_EQ(Slot<HRESULT (*)(void*, HFONT)>(f, 25)(f, reinterpret_cast<HFONT>(0x1234)), S_FALSE);
  EXPECT_EQ(Slot<HRESULT (*)(void*, HDC)>(f, 26)(f, nullptr), S_OK);  // SetHdc
}

}  // namespace
