// The font object's dispatch reaches each property's own accessor, the description of the font
// interface matching its virtual table slot by slot, and its 32-bit booleans read as automation
// booleans.
#include <gtest/gtest.h>

#include "platform/automation/Font.h"

namespace {

class FontDispatchTable : public ::testing::Test {
 protected:
  void SetUp() override {
    std::u16string name = u"Arial";
    FONTDESC desc{sizeof(FONTDESC), name.data(), CY{120000}, 400, 0, FALSE, FALSE, FALSE};
    ASSERT_EQ(OleCreateFontIndirect(&desc, IID_IFont, OutVoid(font)), S_OK);
    ASSERT_EQ(font->QueryInterface(IID_IFontDisp, OutVoid(disp)), S_OK);
  }
  Variant Get(DISPID id) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant value;
    EXPECT_EQ(disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK) << id;
    return value;
  }
  HRESULT Put(DISPID id, Variant value) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }
  ComPtr<IFont> font;
  ComPtr<IFontDisp> disp;
};

}  // namespace

// Each property put through dispatch is read back through its own accessor of the interface,
// and nothing else changes: a description pointing at a neighbour's slot would show here.
TEST_F(FontDispatchTable, EachPropertyReachesItsOwnAccessor) {
  ASSERT_EQ(Put(DISPID_FONT_NAME, Variant::String(u"Verdana")), S_OK);
  ASSERT_EQ(Put(DISPID_FONT_SIZE, Variant::I4(9)), S_OK);
  ASSERT_EQ(Put(DISPID_FONT_ITALIC, Variant::Bool(true)), S_OK);
  ASSERT_EQ(Put(DISPID_FONT_CHARSET, Variant::I4(2)), S_OK);
  Bstr name;
  CY size{};
  BOOL bold = TRUE, italic = FALSE, underline = TRUE, strike = TRUE;
  SHORT weight = 0, charset = 0;
  ASSERT_EQ(font->get_Name(name.Out()), S_OK);
  font->get_Size(&size);
  font->get_Bold(&bold);
  font->get_Italic(&italic);
  font->get_Underline(&underline);
  font->get_Strikethrough(&strike);
  font->get_Weight(&weight);
  font->get_Charset(&charset);
  EXPECT_EQ(name.Utf8(), "Verdana");
  EXPECT_EQ(size.int64, 90000);
  EXPECT_EQ(bold, FALSE);
  EXPECT_EQ(italic, TRUE);  // the interface's TRUE, not the automation boolean's -1
  EXPECT_EQ(underline, FALSE);
  EXPECT_EQ(strike, FALSE);
  EXPECT_EQ(weight, 400);
  EXPECT_EQ(charset, 2);

  ASSERT_EQ(Put(DISPID_FONT_UNDER, Variant::I4(5)), S_OK);  // any non-zero number is true
  ASSERT_EQ(Put(DISPID_FONT_WEIGHT, Variant::I4(800)), S_OK);
  font->get_Underline(&underline);
  font->get_Weight(&weight);
  EXPECT_EQ(underline, TRUE);
  EXPECT_EQ(weight, 800);
  font->get_Strikethrough(&strike);
  EXPECT_EQ(strike, FALSE);
}

TEST_F(FontDispatchTable, TrueReadsAsTheAutomationTrue) {
  font->put_Weight(700);
  font->put_Strikethrough(TRUE);
  struct Case {
    DISPID id;
    VARIANT_BOOL expected;
  } cases[] = {{DISPID_FONT_BOLD, VARIANT_TRUE},
               {DISPID_FONT_ITALIC, VARIANT_FALSE},
               {DISPID_FONT_UNDER, VARIANT_FALSE},
               {DISPID_FONT_STRIKE, VARIANT_TRUE}};
  for (const Case& c : cases) {
    Variant value = Get(c.id);
    EXPECT_EQ(value.vt, VT_BOOL) << c.id;
    EXPECT_EQ(value.boolVal, c.expected) << c.id;
  }
  EXPECT_EQ(Get(DISPID_FONT_WEIGHT).iVal, 700);
}
