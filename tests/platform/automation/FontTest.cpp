// The standard font object: its persisted record against the standard example, the loader's
// refusals, the description through IFont and through dispatch, and the drawing-layer handle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/automation/Font.h"
#include "platform/automation/OleStreamPersist.h"
#include "platform/com/Stream.h"
#include "tests/platform/com/StreamSupport.h"

namespace {

// The 16-byte class identifier that OleSaveToStream puts ahead of the font's own record.
constexpr BYTE kStdFontClassBytes[] = {0x03, 0x52, 0xE3, 0x0B, 0x91, 0x8F, 0xCE, 0x11,
                                       0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51};

ComPtr<IFont> MakeFont(const char16_t* name, LONGLONG size, SHORT weight, SHORT charset = 0, BOOL italic = FALSE,
                       BOOL underline = FALSE, BOOL strike = FALSE) {
  std::u16string text(name);
  FONTDESC desc{sizeof(FONTDESC), text.data(), CY{size}, weight, charset, italic, underline, strike};
  ComPtr<IFont> font;
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFont, OutVoid(font)), S_OK);
  return font;
}

using stream_test::Contents;
using stream_test::NewMemoryStream;
using stream_test::Position;
using stream_test::StreamOf;

// Appends the name's bytes with no terminator. The header's last byte is the name length and is
// not computed here, which lets a test state a length that disagrees with the name.
std::vector<BYTE> Record(std::vector<BYTE> header, const std::string& name) {
  header.insert(header.end(), name.begin(), name.end());
  return header;
}

class FontTest : public ::testing::Test {
 protected:
  // Font heights in pixels depend on the screen resolution, so it is fixed at 96 per inch before
  // each test.
  void SetUp() override { GdiSetScreenResolution(96, 96); }
};

TEST_F(FontTest, SavedFontMatchesTheStandardRecordExample) {
  ComPtr<IFont> font = MakeFont(u"MS Sans Serif", 82500, 400);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(font.As(&persist), S_OK);
  ComPtr<IStream> stream = NewMemoryStream();
  ASSERT_EQ(OleSaveToStream(persist.Get(), stream.Get()), S_OK);

  std::vector<BYTE> expected(std::begin(kStdFontClassBytes), std::end(kStdFontClassBytes));
  // Version 1, charset 0 in two bytes, no flags, then little-endian numbers: weight 400 is 0x0190,
  // written 90 01, and size 82500 is 0x00014244, written 44 42 01 00. The last byte, 0x0D, is the
  // 13 characters of the name.
  for (BYTE b : {0x01, 0x00, 0x00, 0x00, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x0D}) expected.push_back(b);
  for (char c : std::string("MS Sans Serif")) expected.push_back(static_cast<BYTE>(c));
  EXPECT_EQ(Contents(stream.Get()), expected);
  // The save cleared the dirty state, so the font now reports nothing left to write.
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
}

TEST_F(FontTest, FlagsCharsetAndWeightAreWrittenBitForBitAndBoldnessStaysInTheWeight) {
  ComPtr<IFont> font = MakeFont(u"Arial", 120000, 700, 161, TRUE, TRUE, TRUE);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(font.As(&persist), S_OK);
  ComPtr<IStream> stream = NewMemoryStream();
  // Save called directly writes the record alone, so the expected bytes start at the version, not
  // at a class identifier.
  ASSERT_EQ(persist->Save(stream.Get(), TRUE), S_OK);
  // 120000 = 0x0001D4C0; 700 = 0x02BC; flags italic | underline | strike-out, no bold bit.
  EXPECT_EQ(Contents(stream.Get()),
            Record({0x01, 0xA1, 0x00, 0x0E, 0xBC, 0x02, 0xC0, 0xD4, 0x01, 0x00, 0x05}, "Arial"));
  ULARGE_INTEGER max{};
  ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
  // The fixed part is version 1, charset 2, flags 1, weight 2, size 4 and name length 1, which
  // makes 11 bytes. The longest name the loader accepts adds 31.
  EXPECT_EQ(max.QuadPart, 11u + 31u);
}

TEST_F(FontTest, FontsAndNullObjectsRoundTripThroughStreams) {
  ComPtr<IFont> font = MakeFont(u"Courier New", 95000, 600, 2, TRUE, FALSE, TRUE);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(font.As(&persist), S_OK);
  ComPtr<IStream> stream = NewMemoryStream();
  ASSERT_EQ(OleSaveToStream(persist.Get(), stream.Get()), S_OK);
  ASSERT_EQ(OleSaveToStream(nullptr, stream.Get()), S_OK);
  LARGE_INTEGER zero{};
  // Saving left the position at the end of the stream, so it must go back to the start before
  // anything can be loaded.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);

  ComPtr<IFont> loaded;
  ASSERT_EQ(OleLoadFromStream(stream.Get(), IID_IFont, OutVoid(loaded)), S_OK);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->IsEqual(font.Get()), S_OK);
  SHORT weight = 0;
  loaded->get_Weight(&weight);
  EXPECT_EQ(weight, 600);

  // Starts as a non-null value, so a null afterwards proves that the call wrote it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(OleLoadFromStream(stream.Get(), IID_IFont, &none), S_OK);
  EXPECT_EQ(none, nullptr) << "the null class identifier loads as no object";
  // Class identifier 16, fixed part 11 and "Courier New" 11, then 16 more for the null class
  // identifier, which has no record after it.
  EXPECT_EQ(Contents(stream.Get()).size(), 16u + 11u + 11u + 16u);

  // A full 16-byte identifier that names no known class fails differently from one cut off after
  // two bytes.
  ComPtr<IStream> unknownClass = StreamOf(std::vector<BYTE>(16, 0x5A));
  EXPECT_EQ(OleLoadFromStream(unknownClass.Get(), IID_IFont, &none), REGDB_E_CLASSNOTREG);
  ComPtr<IStream> shortClass = StreamOf({0x03, 0x52});
  EXPECT_EQ(OleLoadFromStream(shortClass.Get(), IID_IFont, &none), STG_E_READFAULT);
}

// One font takes every damaged record in turn. A load that fails must leave the earlier
// description whole, so the name is checked after each refusal.
TEST_F(FontTest, LoaderRefusesDamagedRecordsAndKeepsTheFont) {
  const std::vector<BYTE> good = Record({0x01, 0x00, 0x00, 0x02, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x04}, "Tahx");
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    HRESULT status;
  };
  // Each record spoils one thing. E9 03 is weight 1001, one above the limit, and FF FF reads as -1
  // in a signed 16-bit weight. A name length of 0x20 is one more than the 31 allowed and is
  // refused as a bad value, while 0x1F is allowed but only two bytes follow, so that load ends as
  // a short read.
  std::vector<Case> cases = {
      {"version 0", Record({0x00, 0x00, 0x00, 0x00, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x01}, "A"), E_UNEXPECTED},
      {"version 2", Record({0x02, 0x00, 0x00, 0x00, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x01}, "A"), E_UNEXPECTED},
      {"weight 1001", Record({0x01, 0x00, 0x00, 0x00, 0xE9, 0x03, 0x44, 0x42, 0x01, 0x00, 0x01}, "A"), E_UNEXPECTED},
      {"negative weight", Record({0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x44, 0x42, 0x01, 0x00, 0x01}, "A"),
       E_UNEXPECTED},
      {"name of 32 bytes", Record({0x01, 0x00, 0x00, 0x00, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x20},
                                  std::string(32, 'N')),
       E_UNEXPECTED},
      {"name longer than the stream", Record({0x01, 0x00, 0x00, 0x00, 0x90, 0x01, 0x44, 0x42, 0x01, 0x00, 0x1F}, "AB"),
       STG_E_READFAULT},
      {"empty stream", {}, STG_E_READFAULT},
  };
  // Every cut of a good record is a short read.
  for (std::size_t cut = 1; cut < good.size(); ++cut)
    cases.push_back({"cut", std::vector<BYTE>(good.begin(), good.begin() + cut), STG_E_READFAULT});

  ComPtr<IFont> font = MakeFont(u"Keep", 70000, 300);
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(font.As(&persist), S_OK);
  for (const Case& c : cases) {
    ComPtr<IStream> stream = StreamOf(c.bytes);
    EXPECT_EQ(persist->Load(stream.Get()), c.status) << c.what << " (" << c.bytes.size() << " bytes)";
    // Even a refused load must not move the position past the end of the data.
    EXPECT_LE(Position(stream.Get()), c.bytes.size());
    Bstr name;
    font->get_Name(name.Out());
    EXPECT_EQ(name.Utf8(), "Keep") << c.what;
  }

  // A good record followed by more data is read to its end and no further.
  std::vector<BYTE> withTrailer = good;
  withTrailer.insert(withTrailer.end(), {0xEE, 0xEE, 0xEE});
  ComPtr<IStream> stream = StreamOf(withTrailer);
  ASSERT_EQ(persist->Load(stream.Get()), S_OK);
  // The good record is 11 + 4 = 15 bytes. Objects are saved back to back in one stream, so reading
  // past the 15th byte would spoil the load of the next one.
  EXPECT_EQ(Position(stream.Get()), good.size());
  Bstr name;
  font->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "Tahx");
  BOOL italic = FALSE;
  font->get_Italic(&italic);
  // The record's flags byte is 0x02, the italic bit.
  EXPECT_TRUE(italic);
}

TEST_F(FontTest, DescriptionPropertiesKeepTheirLimits) {
  ComPtr<IFont> font = MakeFont(u"Arial", 100000, 400);
  struct WeightCase {
    SHORT weight;
    BOOL bold;
  };
  // Bold is worked out from the weight: 550 is still not bold and 551 is. Both ends of the
  // accepted range, 0 and 1000, are tried as well.
  for (WeightCase c : {WeightCase{0, FALSE}, WeightCase{550, FALSE}, WeightCase{551, TRUE}, WeightCase{1000, TRUE}}) {
    ASSERT_EQ(font->put_Weight(c.weight), S_OK);
    // Neither TRUE nor FALSE, so the comparison can only pass if the getter writes its result.
    BOOL bold = 2;
    ASSERT_EQ(font->get_Bold(&bold), S_OK);
    EXPECT_EQ(bold, c.bold) << c.weight;
  }
  EXPECT_EQ(font->put_Weight(1001), E_INVALIDARG);
  EXPECT_EQ(font->put_Weight(-1), E_INVALIDARG);
  ASSERT_EQ(font->put_Bold(TRUE), S_OK);
  SHORT weight = 0;
  font->get_Weight(&weight);
  EXPECT_EQ(weight, 700);
  // Turning bold off sets 400. It does not bring back the weight from before bold was turned on,
  // which was 1000 here.
  ASSERT_EQ(font->put_Bold(FALSE), S_OK);
  font->get_Weight(&weight);
  EXPECT_EQ(weight, 400);

  EXPECT_EQ(font->put_Size(CY{-1}), E_INVALIDARG);
  EXPECT_EQ(font->put_Size(CY{FontMaxSize + 1}), E_INVALIDARG);
  EXPECT_EQ(font->put_Name(nullptr), E_INVALIDARG);
  CY size{};
  font->get_Size(&size);
  // None of the refused puts changed the stored size.
  EXPECT_EQ(size.int64, 100000);

  // Creation checks the same limits and the structure size.
  std::u16string name = u"Arial";
  // Weight 2000 is the only bad field here. It is put right before the structure size is spoiled,
  // so each refusal has a single cause.
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{10000}, 2000, 0, FALSE, FALSE, FALSE};
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFont, &out), E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  desc.sWeight = 400;
  desc.cbSizeofstruct = 4;
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFont, &out), E_INVALIDARG);
  desc.cbSizeofstruct = sizeof(FONTDESC);
  // The description is valid now, but a font offers no IStream, so creation fails on the interface
  // alone.
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IStream, &out), E_NOINTERFACE);
}

// COM tells objects apart by their IUnknown pointer. Whichever interface a caller starts from,
// asking for IUnknown must give the same address, or one font would look like several.
TEST_F(FontTest, EveryInterfaceOfTheFontIsOneObject) {
  ComPtr<IFont> font = MakeFont(u"Arial", 100000, 400);
  ComPtr<IUnknown> identity;
  ASSERT_EQ(font->QueryInterface(IID_IUnknown, OutVoid(identity)), S_OK);
  for (const IID* iid : {&IID_IFont, &IID_IFontDisp, &IID_IDispatch, &IID_IPersistStream, &IID_IPersist}) {
    ComPtr<IUnknown> face;
    ASSERT_EQ(identity->QueryInterface(*iid, OutVoid(face)), S_OK) << iid->Data1;
    ComPtr<IUnknown> back;
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, OutVoid(back)), S_OK);
    EXPECT_EQ(back.Get(), identity.Get());
  }
  ComPtr<IPersist> persist;
  ASSERT_EQ(font.As(&persist), S_OK);
  CLSID clsid{};
  ASSERT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_StdFont));
}

TEST_F(FontTest, HandleFollowsTheDescriptionAtTheScreenResolution) {
  struct Case {
    LONGLONG size;
    LONG height;  // at 96 pixels per inch
  };
  // The height is points times 96 / 72, negative because it measures the characters and not the
  // whole cell. 12 pt gives 16, 8.25 pt gives 11, 7 pt gives 9.33, rounded to 9, and 7.5 pt gives
  // 10.
  for (Case c : {Case{120000, -16}, Case{82500, -11}, Case{70000, -9}, Case{75000, -10}}) {
    ComPtr<IFont> font = MakeFont(u"Arial", c.size, 700, 0, TRUE, FALSE, TRUE);
    HFONT handle = nullptr;
    ASSERT_EQ(font->get_hFont(&handle), S_OK);
    ASSERT_NE(handle, nullptr);
    LOGFONTA logfont{};
    ASSERT_GT(GetObjectA(handle, sizeof logfont, &logfont), 0);
    EXPECT_EQ(logfont.lfHeight, c.height) << c.size;
    EXPECT_EQ(logfont.lfWeight, 700);
    EXPECT_EQ(logfont.lfItalic, 1);
    EXPECT_EQ(logfont.lfStrikeOut, 1);
    EXPECT_STREQ(logfont.lfFaceName, "Arial");
  }

  // The handle stays the same while the description does; a change makes a new one, and the
  // old one stays usable while the object lives.
  ComPtr<IFont> font = MakeFont(u"Arial", 120000, 400);
  HFONT first = nullptr, again = nullptr, changed = nullptr;
  font->get_hFont(&first);
  font->get_hFont(&again);
  EXPECT_EQ(first, again);
  // Doubling the size to 24 pt makes the next get_hFont build a new handle with height -32, while
  // the first handle still describes height -16.
  ASSERT_EQ(font->put_Size(CY{240000}), S_OK);
  font->get_hFont(&changed);
  EXPECT_NE(changed, first);
  LOGFONTA logfont{};
  EXPECT_GT(GetObjectA(first, sizeof logfont, &logfont), 0);
  EXPECT_EQ(logfont.lfHeight, -16);
  GetObjectA(changed, sizeof logfont, &logfont);
  EXPECT_EQ(logfont.lfHeight, -32);
  // A handle from before the size change still counts as the font's own, so it can be referenced
  // and released.
  EXPECT_EQ(font->AddRefHfont(first), S_OK);
  EXPECT_EQ(font->ReleaseHfont(first), S_OK);

  // A ratio of logical units to HIMETRIC replaces the screen's: 12 pt is 423 HIMETRIC.
  ASSERT_EQ(font->put_Size(CY{120000}), S_OK);
  // At 1:1 one logical unit is one HIMETRIC, a hundredth of a millimetre. An inch has 2540 of
  // them, so 12 pt is 12 * 2540 / 72 = 423.3, rounded to 423.
  ASSERT_EQ(font->SetRatio(1, 1), S_OK);
  HFONT himetric = nullptr;
  font->get_hFont(&himetric);
  GetObjectA(himetric, sizeof logfont, &logfont);
  EXPECT_EQ(logfont.lfHeight, -423);
  EXPECT_EQ(font->SetRatio(0, 1), E_FAIL);

  TEXTMETRICOLE tm{};
  ASSERT_EQ(font->QueryTextMetrics(&tm), S_OK);
  // The metrics follow the ratio as well: the same font at 16 pixels would be far below 100.
  EXPECT_GT(tm.tmHeight, 100);
}

TEST_F(FontTest, ClonesAreEqualButIndependent) {
  ComPtr<IFont> font = MakeFont(u"Arial", 120000, 400, 0, FALSE, TRUE, FALSE);
  ComPtr<IFont> clone;
  ASSERT_EQ(font->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(clone.Get(), font.Get());
  EXPECT_EQ(clone->IsEqual(font.Get()), S_OK);
  // Changing the clone must make the two unequal and leave the original underlined, which shows
  // that they share no description.
  clone->put_Underline(FALSE);
  EXPECT_EQ(clone->IsEqual(font.Get()), S_FALSE);
  BOOL underline = FALSE;
  font->get_Underline(&underline);
  EXPECT_TRUE(underline);
  EXPECT_EQ(font->IsEqual(nullptr), E_POINTER);
}

// Holds two interfaces of one font. Tests write through disp and read back through font, so both
// must work on the same description.
class FontDispatchTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    font = MakeFont(u"Arial", 120000, 400, 0);
    ASSERT_EQ(font->QueryInterface(IID_IFontDisp, OutVoid(disp)), S_OK);
  }
  // A property read passes no arguments at all, neither positional nor named.
  HRESULT Get(DISPID id, Variant* result) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    return disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result, nullptr, nullptr);
  }
  // Automation expects the new value of a property as a single argument named DISPID_PROPERTYPUT,
  // so both counts are 1. The value is taken by copy because DISPPARAMS needs a pointer to a
  // writable variant.
  HRESULT Put(DISPID id, Variant value, EXCEPINFO* info = nullptr, UINT* argErr = nullptr) {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &named, 1, 1};
    return disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, info, argErr);
  }
  ComPtr<IFont> font;
  ComPtr<IFontDisp> disp;
};

TEST_F(FontDispatchTest, PropertiesReadWithTheirStandardIdentifiersAndTypes) {
  struct Case {
    const char16_t* name;
    DISPID id;
    VARTYPE vt;
  };
  // The mixed spellings "size" and "BOLD" show that names are looked up without regard to case.
  const Case cases[] = {{u"Name", 0, VT_BSTR},      {u"size", 2, VT_CY},          {u"BOLD", 3, VT_BOOL},
                        {u"Italic", 4, VT_BOOL},    {u"Underline", 5, VT_BOOL},   {u"Strikethrough", 6, VT_BOOL},
                        {u"Weight", 7, VT_I2},      {u"Charset", 8, VT_I2}};
  for (const Case& c : cases) {
    std::u16string name(c.name);
    LPOLESTR names[] = {name.data()};
    DISPID id = 99;
    ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(id, c.id);
    Variant value;
    ASSERT_EQ(Get(id, &value), S_OK);
    EXPECT_EQ(value.vt, c.vt);
  }
  Variant name, size, bold;
  Get(DISPID_FONT_NAME, &name);
  EXPECT_EQ(Bstr(name.bstrVal).Utf8(), "Arial");
  Get(DISPID_FONT_SIZE, &size);
  EXPECT_EQ(size.cyVal.int64, 120000);
  Get(DISPID_FONT_BOLD, &bold);
  EXPECT_EQ(bold.boolVal, VARIANT_FALSE);

  std::u16string unknown = u"Colour";
  LPOLESTR names[] = {unknown.data()};
  DISPID id = 0;
  EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  // A name that is not found overwrites the 0 set above, which would otherwise pass for the
  // identifier of Name.
  EXPECT_EQ(id, DISPID_UNKNOWN);
  Variant value;
  // The identifiers have a gap at 1, between Name and Size, and end at 8, so 1 and 9 belong to no
  // property.
  EXPECT_EQ(Get(1, &value), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Get(9, &value), DISP_E_MEMBERNOTFOUND);
}

TEST_F(FontDispatchTest, PutsCoerceTheirValuesAndReportRefusals) {
  // The integer is converted to currency, which scales it by 10000: 10 points become 100000.
  ASSERT_EQ(Put(DISPID_FONT_SIZE, Variant::I4(10)), S_OK);
  CY size{};
  font->get_Size(&size);
  EXPECT_EQ(size.int64, 100000) << "a whole number of points";
  ASSERT_EQ(Put(DISPID_FONT_BOLD, Variant::Bool(true)), S_OK);
  SHORT weight = 0;
  font->get_Weight(&weight);
  EXPECT_EQ(weight, 700);
  ASSERT_EQ(Put(DISPID_FONT_NAME, Variant::String(u"Verdana")), S_OK);
  Bstr name;
  font->get_Name(name.Out());
  EXPECT_EQ(name.Utf8(), "Verdana");

  UINT argErr = 99;
  // The text cannot be turned into a number, so the call fails before the setter is reached and
  // names argument 0 as the cause. Starting argErr at 99 shows that the 0 was written.
  EXPECT_EQ(Put(DISPID_FONT_WEIGHT, Variant::String(u"heavy"), nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 0u);
  EXCEPINFO info{};
  // 5000 fits a 16-bit weight, so conversion succeeds and the setter refuses it. That refusal
  // arrives as DISP_E_EXCEPTION, with the setter's own status in scode.
  EXPECT_EQ(Put(DISPID_FONT_WEIGHT, Variant::I4(5000), &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, E_INVALIDARG);
  font->get_Weight(&weight);
  EXPECT_EQ(weight, 700);

  // A put needs exactly its one named value.
  Variant value = Variant::I4(12);
  // One value without the property-put name is reported as a missing parameter, while no value at
  // all is a wrong count.
  DISPPARAMS unnamed{&value, nullptr, 1, 0};
  EXPECT_EQ(disp->Invoke(DISPID_FONT_SIZE, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  EXPECT_EQ(disp->Invoke(DISPID_FONT_SIZE, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
            DISP_E_BADPARAMCOUNT);
}

}  // namespace
