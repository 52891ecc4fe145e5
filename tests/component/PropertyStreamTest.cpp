// The control's property stream: the exact bytes of a default and of a fully changed control,
// round trips that restore what is read and what is drawn, the load order and version rule, the
// dirty state, and the scale font before one exists.
#include "tests/component/PersistenceSupport.h"

#include "platform/automation/Font.h"

namespace {

using namespace persistence_test;

// Every persisted property changed, and the extent.
const std::vector<BYTE> kChangedStream = Join({
    Hex("00080000 10270000 88130000"),
    Hex("1300 56341200  1300 10000080  1300 FF000000  1300 14000080"),
    Hex("1300 EFCDAB00  1300 03020100  1300 05000080"),
    Hex("0300 05000000  0B00 0000  0B00 FFFF  0B00 0000  0300 03000000"),
    Hex("0900 0352E30B 918F CE11 9DE3 00AA004BB851  01 0000 06 BC02 C0D40100 0B"), Ascii("DejaVu Sans"),
    Hex("0300 00100000  0300 ECFFFFFF  0300 96000000  0300 03000000"),
});

ComPtr<IFontDisp> MakeFont(const char16_t* face, LONGLONG size, SHORT weight, BOOL italic, BOOL underline) {
  std::u16string name(face);
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{size}, weight, 0, italic, underline, FALSE};
  ComPtr<IFontDisp> font;
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, OutVoid(font)), S_OK);
  return font;
}

void ChangeEverything(TestedControl& c) {
  ISpectrel2* s = c.control.Get();
  SIZEL extent{10000, 5000};
  ASSERT_EQ(c.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  s->put_BackColor(0x00123456);
  s->put_GridColor(0x80000010);
  s->put_ScaleColor(0x000000FF);
  s->put_TextColor(0x80000014);
  s->put_LineColorLeft(0x00ABCDEF);
  s->put_LineColorRight(0x00010203);
  s->put_BorderColor(0x80000005);
  s->put_VisType(vtFFTKryptonite);
  s->put_GridVisible(VARIANT_FALSE);
  s->put_ScaleXVisible(VARIANT_TRUE);
  s->put_ScaleYVisible(VARIANT_FALSE);
  s->put_BorderStyle(bRaised);
  ASSERT_EQ(s->putref_ScaleFont(MakeFont(u"DejaVu Sans", 120000, 700, TRUE, TRUE).Get()), S_OK);
  s->put_WindowArraySize(4096);
  s->put_GridYMin(-20);
  s->put_GridYMax(150);
  s->put_WindowFFTType(fftWindowHanning);
}

class PropertyStream : public ::testing::Test {
 protected:
  void SetUp() override { GdiSetScreenResolution(96, 96); }
};

}  // namespace

TEST_F(PropertyStream, DefaultControlSavesItsExtentPropertiesAndTheDefaultFontExactly) {
  TestedControl c;
  EXPECT_EQ(Save(c.control.Get()), kDefaultStream);
  EXPECT_EQ(kDefaultStream.size(), 120u + 22u) << "120 bytes plus the font's record";
  // The most a save may take counts the font's longest face name.
  ULARGE_INTEGER max{};
  ASSERT_EQ(c.Query<IPersistStreamInit>()->GetSizeMax(&max), S_OK);
  EXPECT_EQ(max.QuadPart, 120u + 11u + 31u);
  EXPECT_EQ(c.Query<IPersistStreamInit>()->GetSizeMax(nullptr), E_POINTER);
}

TEST_F(PropertyStream, ChangedControlSavesEveryChangeExactlyAndRestoresIt) {
  TestedControl original;
  ChangeEverything(original);
  const std::vector<BYTE> saved = Save(original.control.Get());
  EXPECT_EQ(saved, kChangedStream);

  TestedControl restored;
  ASSERT_EQ(Load(restored.control.Get(), saved), S_OK);
  EXPECT_EQ(State(restored.control.Get()), State(original.control.Get()));
  EXPECT_EQ(Save(restored.control.Get()), saved) << "saved again, the same bytes";
  EXPECT_EQ(restored.Pixels(), original.Pixels()) << "and the same picture";
}

TEST_F(PropertyStream, DefaultControlRestoresAsADefaultControlReadingAndDrawingTheSame) {
  TestedControl original;
  const std::vector<BYTE> saved = Save(original.control.Get());
  TestedControl restored;
  ASSERT_EQ(Load(restored.control.Get(), saved), S_OK);
  VARIANT_BOOL grid = 0;
  restored.control->get_GridVisible(&grid);
  EXPECT_EQ(grid, 1) << "the getter's value as it was saved, not -1";
  EXPECT_EQ(State(restored.control.Get()), State(original.control.Get()));
  EXPECT_EQ(Save(restored.control.Get()), saved);
  // Saved before any render pass, ScaleFont described the default scale font; the restored
  // control draws its labels with a font object of that description, pixel for pixel as the
  // default font.
  EXPECT_FALSE(restored.object->OwnsScaleFont());
  EXPECT_NE(restored.object->ScaleFontHandle(), nullptr);
  EXPECT_EQ(restored.Pixels(), original.Pixels());
  EXPECT_TRUE(original.object->OwnsScaleFont()) << "the original made its default font drawing";
  EXPECT_EQ(Save(original.control.Get()), saved) << "and saves the same before and after";
}

TEST_F(PropertyStream, LoadRunsTheSettersInMapOrder) {
  // A fire stream with a size of 1000: the size snaps to 1024, and its buffer reset comes after
  // the mode (whose change from the spectrum mode resets nothing), so the buffers hold the fire
  // mode's fill (-600), not the default mode's (-400).
  std::vector<BYTE> stream = kDefaultStream;
  stream[kVisTypeAt + 2] = vtFFTFire;
  stream[kWindowArraySizeAt + 2] = 0xE8;  // 1000
  stream[kWindowArraySizeAt + 3] = 0x03;
  TestedControl c;
  ASSERT_EQ(Load(c.control.Get(), stream), S_OK);
  LONG n = 0;
  c.control->get_WindowArraySize(&n);
  EXPECT_EQ(n, 1024);
  for (LONG i = 0; i < n; ++i) {
    ASSERT_EQ(c.object->Analysis().LeftSamples()[i], -600.0f) << i;
    ASSERT_EQ(c.object->Analysis().RightDisplay()[i], -600.0f) << i;
  }
  // The format properties are not persisted and keep their construction values.
  c.control->SetFormatArray(FQ_22_KHZ, MONO);
  ASSERT_EQ(Load(c.control.Get(), stream), S_OK);
  LONG rate = 0;
  c.control->get_ArrayFrequency(&rate);
  EXPECT_EQ(rate, 22050) << "a load leaves them as the host set them";
}

TEST_F(PropertyStream, NewerVersionIsRefusedBeforeAnythingChanges) {
  TestedControl c;
  ChangeEverything(c);
  const std::string before = State(c.control.Get());
  std::vector<BYTE> stream = kDefaultStream;
  stream[0] = 0x01;  // 0x00000801
  EXPECT_EQ(Load(c.control.Get(), stream), E_FAIL);
  EXPECT_EQ(State(c.control.Get()), before);
  // Older versions are read as this one.
  stream[0] = 0x00;
  stream[1] = 0x07;
  EXPECT_EQ(Load(c.control.Get(), stream), S_OK);
  EXPECT_EQ(Save(c.control.Get()), kDefaultStream) << "and saved at the current version";
}

TEST_F(PropertyStream, NullFontRecordLeavesTheScaleFontAsItIs) {
  const std::vector<BYTE> stream = WithRecord(kFontAt, 2 + 16 + 22, Hex("0900 00000000000000000000000000000000"));
  TestedControl c;
  ComPtr<IFontDisp> given = MakeFont(u"DejaVu Sans", 100000, 400, FALSE, FALSE);
  ASSERT_EQ(c.control->putref_ScaleFont(given.Get()), S_OK);
  const HFONT before = c.object->ScaleFontHandle();
  ASSERT_EQ(Load(c.control.Get(), stream), S_OK);
  EXPECT_EQ(c.object->ScaleFontHandle(), before);
  LONG max = 0;
  c.control->get_GridYMax(&max);
  EXPECT_EQ(max, 100) << "the entries after the font were read";
}

TEST_F(PropertyStream, FailedLoadKeepsWhatCameBeforeTheFailure) {
  // Cut inside the GridYMin record: everything before it is applied, the band's top and the
  // window are not.
  TestedControl source;
  ChangeEverything(source);
  std::vector<BYTE> stream = Save(source.control.Get());
  stream.resize(stream.size() - 6 - 6 - 3);
  TestedControl c;
  SIZEL extent{6000, 4000};
  ASSERT_EQ(c.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(Load(c.control.Get(), stream), STG_E_READFAULT);
  LONG size = 0, top = 0;
  FFTWindowEnum window = fftWindowHamming;
  c.control->get_WindowArraySize(&size);
  c.control->get_GridYMin(&top);
  c.control->get_WindowFFTType(&window);
  EXPECT_EQ(size, 4096);
  EXPECT_EQ(top, 0);
  EXPECT_EQ(window, fftWindowNone);
  SIZEL restored{};
  c.Query<IOleObject>()->GetExtent(DVASPECT_CONTENT, &restored);
  EXPECT_EQ(restored.cx, 10000);
  EXPECT_EQ(c.Query<IPersistStreamInit>()->IsDirty(), S_OK) << "a failed load leaves the document changed";

  // A value a property refuses stops the load with E_FAIL.
  const std::vector<BYTE> refused = WithRecord(kGridYMinAt, 6, Hex("0800 08000000 6100 6200 6300 0000"));  // "abc"
  TestedControl d;
  EXPECT_EQ(Load(d.control.Get(), refused), E_FAIL);
  LONG gridMax = 0;
  d.control->get_GridYMax(&gridMax);
  EXPECT_EQ(gridMax, 100);
}

TEST_F(PropertyStream, DirtyStateFollowsTheExtentSavesAndLoadsButNotTheProperties) {
  TestedControl c;
  auto persist = c.Query<IPersistStreamInit>();
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  ChangeEverything(c);  // the extent changes too
  EXPECT_EQ(persist->IsDirty(), S_OK);
  Save(c.control.Get(), FALSE);
  EXPECT_EQ(persist->IsDirty(), S_OK) << "saved without clearing";
  Save(c.control.Get(), TRUE);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  c.control->put_BackColor(0x123);
  c.control->put_WindowArraySize(64);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "the setters leave the dirty state alone";
  SIZEL extent{3000, 3000};
  c.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  ASSERT_EQ(persist->IsDirty(), S_OK);
  ASSERT_EQ(Load(c.control.Get(), kDefaultStream), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE) << "a load clears it";
  c.Query<IOleObject>()->SetExtent(DVASPECT_CONTENT, &extent);
  ASSERT_EQ(persist->InitNew(), S_OK);
  EXPECT_EQ(persist->IsDirty(), S_FALSE);
  EXPECT_EQ(persist->Load(nullptr), E_POINTER);
  EXPECT_EQ(persist->Save(nullptr, TRUE), E_POINTER);
}

TEST_F(PropertyStream, ExtentIsRestoredAsStoredWithoutTheMinimumSize) {
  // The loaded extent goes straight into the control; only a container's SetExtent is raised to
  // the minimum size.
  std::vector<BYTE> stream = kDefaultStream;
  const std::vector<BYTE> tiny = Hex("64000000 FFFFFFFF");  // 100 and -1 HIMETRIC
  std::copy(tiny.begin(), tiny.end(), stream.begin() + 4);
  TestedControl c;
  ASSERT_EQ(Load(c.control.Get(), stream), S_OK);
  SIZEL extent{};
  ASSERT_EQ(c.Query<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 100);
  EXPECT_EQ(extent.cy, -1);
  EXPECT_EQ(Save(c.control.Get()), stream);
  EXPECT_FALSE(c.Pixels().empty()) << "a restored extent of any value still draws";
}

TEST_F(PropertyStream, AStoredExtentBeyondTheLargestIsLoweredToIt) {
  // 11 500 000 HIMETRIC high (434 646 pixels) is held to 8192 pixels, 216747 HIMETRIC at 96 per
  // inch; the width, within the bounds, stays as stored, and so does every other byte.
  std::vector<BYTE> stream = kDefaultStream;
  const std::vector<BYTE> tall = Hex("2F3E0000 E079AF00");  // 15919 and 11500000
  std::copy(tall.begin(), tall.end(), stream.begin() + 4);
  TestedControl c;
  ASSERT_EQ(Load(c.control.Get(), stream), S_OK);
  SIZEL extent{};
  ASSERT_EQ(c.Query<IOleObject>()->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
  EXPECT_EQ(extent.cx, 15919);
  EXPECT_EQ(extent.cy, 216747);
  std::vector<BYTE> lowered = stream;
  const std::vector<BYTE> held = Hex("2F3E0000 AB4E0300");
  std::copy(held.begin(), held.end(), lowered.begin() + 4);
  EXPECT_EQ(Save(c.control.Get()), lowered);
}
