// The ScaleFont property: what the getter describes before and after the default scale font
// exists, putref taking a font object's handle for the labels while the margins stay, the round
// trip of get, save, load and putref, and what the control notifies.
#include "tests/component/EventsFixture.h"

#include <string>

#include "platform/automation/Font.h"
#include "platform/automation/OleStreamPersist.h"
#include "platform/ole/PropertyNotify.h"
#include "tools/container/FontFacts.h"

namespace {

FontFacts Describe(IUnknown* object) {
  FontFacts d;
  EXPECT_TRUE(ReadFontFacts(object, &d));
  return d;
}

ComPtr<IFontDisp> MakeFont(const char16_t* face, LONGLONG size, SHORT weight, BOOL italic = FALSE) {
  std::u16string name(face);
  FONTDESC desc{sizeof(FONTDESC), name.data(), CY{size}, weight, 0, italic, FALSE, FALSE};
  ComPtr<IFontDisp> font;
  EXPECT_EQ(OleCreateFontIndirect(&desc, IID_IFontDisp, OutVoid(font)), S_OK);
  return font;
}

// Counts the property changes the control announces.
class NotifySink : public IPropertyNotifySink {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyNotifySink)) {
      *ppv = static_cast<IPropertyNotifySink*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 2; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(OnChanged)(DISPID id) override {
    changed.push_back(id);
    return S_OK;
  }
  STDMETHOD(OnRequestEdit)(DISPID) override { return S_OK; }
  std::vector<DISPID> changed;
};

// Claims the font's dispatch face but has no IFont behind it.
class NotAFont : public IFontDisp {
 public:
  STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IFontDisp)) {
      *ppv = static_cast<IFontDisp*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  ULONG refs = 1;
};

class ScaleFontTest : public ActiveControlTest {
 protected:
  // The first column, scanning row `y` from the left, that shows the scale strip's colour.
  static int ScaleStripColumn(HBITMAP bitmap, int y, std::uint32_t strip) {
    GdiPixels pixels{};
    if (!GdiGetPixels(bitmap, &pixels)) return -1;
    for (int x = 0; x < pixels.width; ++x)
      if (pixels.bits[y * pixels.stride + x] == strip) return x;
    return -1;
  }
  // The first row, scanning column `x` from the top, that shows the scale strip's colour.
  static int ScaleStripRow(HBITMAP bitmap, int x, std::uint32_t strip) {
    GdiPixels pixels{};
    if (!GdiGetPixels(bitmap, &pixels)) return -1;
    for (int y = 0; y < pixels.height; ++y)
      if (pixels.bits[y * pixels.stride + x] == strip) return y;
    return -1;
  }
  // Which pixels of the label margins (right of column `from`, below row `top`) are not the
  // strip's colour: the label text.
  static std::vector<std::uint32_t> MarginText(HBITMAP bitmap, int from, int top, std::uint32_t strip) {
    GdiPixels pixels{};
    std::vector<std::uint32_t> text;
    if (!GdiGetPixels(bitmap, &pixels)) return text;
    for (int y = 0; y < pixels.height; ++y)
      for (int x = 0; x < pixels.width; ++x) {
        bool margin = x >= from || y >= top;
        std::uint32_t p = pixels.bits[y * pixels.stride + x];
        text.push_back(margin && p != strip ? 1u : 0u);
      }
    return text;
  }
};

constexpr std::uint32_t kButtonFace = 0xC0C0C0;  // the default ScaleColor

TEST_F(ScaleFontTest, GetBeforeAnyPassDescribesTheDefaultScaleFontWithoutMakingIt) {
  ComPtr<IFontDisp> font;
  ASSERT_EQ(spectrel->get_ScaleFont(font.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_TRUE(font);
  FontFacts d = Describe(font.Get());
  EXPECT_EQ(d.name, "Small Fonts");
  EXPECT_EQ(d.size, 70000) << "7 points, positive";
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.charset, 0);
  EXPECT_FALSE(d.italic);
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr);
  EXPECT_FALSE(probe->OwnsScaleFont());
  EXPECT_EQ(spectrel->get_ScaleFont(nullptr), E_POINTER);

  // Each get is a new object the caller owns.
  ComPtr<IFontDisp> second;
  ASSERT_EQ(spectrel->get_ScaleFont(second.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_NE(second.Get(), font.Get());
}

// The control makes its default scale font for the first pass that shows a scale, and keeps it.
TEST_F(ScaleFontTest, TheDefaultScaleFontIsMadeOnceAndOnlyWhenAScaleIsShown) {
  auto draw = [&] { DeleteObject(container.DrawViewToBitmap(120, 80, {0, 0, 120, 80})); };
  ASSERT_EQ(spectrel->put_ScaleXVisible(VARIANT_FALSE), S_OK);
  ASSERT_EQ(spectrel->put_ScaleYVisible(VARIANT_FALSE), S_OK);
  draw();
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr);

  ASSERT_EQ(spectrel->put_ScaleYVisible(VARIANT_TRUE), S_OK);
  draw();
  HFONT font = probe->ScaleFontHandle();
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(probe->OwnsScaleFont());
  LOGFONTA lf{};
  ASSERT_GT(GetObjectA(font, sizeof lf, &lf), 0);
  EXPECT_STREQ(lf.lfFaceName, "Small Fonts");
  EXPECT_EQ(lf.lfHeight, -MulDiv(7, 96, 72));
  EXPECT_EQ(lf.lfWeight, 400);
  EXPECT_EQ(lf.lfCharSet, ANSI_CHARSET);
  EXPECT_EQ(lf.lfItalic | lf.lfUnderline | lf.lfStrikeOut, 0);

  draw();
  EXPECT_EQ(probe->ScaleFontHandle(), font);
}

TEST_F(ScaleFontTest, DefaultScaleFontIsSevenPointsAtTheTargetsResolution) {
  const struct {
    int dpi, height;
  } cases[] = {{96, -9}, {120, -12}};
  for (const auto& c : cases) {
    ComObject<EventsProbe>* created = nullptr;
    ASSERT_EQ(ComObject<EventsProbe>::CreateInstance(&created), S_OK);
    ComPtr<ISpectrel2> control = static_cast<ISpectrel2*>(created);
    ComPtr<IViewObject> view;
    ASSERT_EQ(control.As(&view), S_OK);
    GdiSetScreenResolution(c.dpi, c.dpi);
    {
      // A surface made with no reference takes the screen's resolution.
      HDC target = CreateCompatibleDC(nullptr);
      HBITMAP image = CreateCompatibleBitmap(target, 200, 100);
      HGDIOBJ previous = SelectObject(target, image);
      const RECTL bounds{0, 0, 200, 100};
      ASSERT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, target, &bounds, nullptr, nullptr, 0), S_OK);
      LOGFONTA lf{};
      ASSERT_GT(GetObjectA(created->ScaleFontHandle(), sizeof lf, &lf), 0);
      EXPECT_EQ(lf.lfHeight, c.height) << c.dpi;
      SelectObject(target, previous);
      DeleteObject(image);
      DeleteDC(target);
    }
    GdiSetScreenResolution(96, 96);
  }
}

TEST_F(ScaleFontTest, CreatingTheDefaultScaleFontNotifiesNothingAndChangesNoReading) {
  NotifySink notify;
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(points->FindConnectionPoint(IID_IPropertyNotifySink, point.ReleaseAndGetAddressOf()), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&notify, &cookie), S_OK);
  ComPtr<IFontDisp> before;
  spectrel->get_ScaleFont(before.ReleaseAndGetAddressOf());

  HBITMAP bitmap = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  DeleteObject(bitmap);
  ASSERT_NE(probe->ScaleFontHandle(), nullptr);
  EXPECT_TRUE(probe->OwnsScaleFont());
  EXPECT_TRUE(notify.changed.empty());

  ComPtr<IFontDisp> after;
  ASSERT_EQ(spectrel->get_ScaleFont(after.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IFont> afterFont;
  ASSERT_EQ(after->QueryInterface(IID_IFont, OutVoid(afterFont)), S_OK);
  ComPtr<IFont> beforeFont;
  ASSERT_EQ(before->QueryInterface(IID_IFont, OutVoid(beforeFont)), S_OK);
  EXPECT_EQ(afterFont->IsEqual(beforeFont.Get()), S_OK);
  point->Unadvise(cookie);
}

TEST_F(ScaleFontTest, PutrefDrawsTheLabelsInTheGivenFontWhileTheMarginsStay) {
  HBITMAP before = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  HFONT defaultFont = probe->ScaleFontHandle();
  ASSERT_NE(defaultFont, nullptr);
  const int strip = ScaleStripColumn(before, 5, kButtonFace);
  ASSERT_GT(strip, 200);
  const int stripRow = ScaleStripRow(before, 5, kButtonFace);
  ASSERT_GT(stripRow, 150);

  ComPtr<IFontDisp> font = MakeFont(u"DejaVu Sans", 120000, 700);
  ASSERT_EQ(spectrel->putref_ScaleFont(font.Get()), S_OK);
  EXPECT_FALSE(probe->OwnsScaleFont());
  HFONT given = nullptr;
  ComPtr<IFont> ifont;
  ASSERT_EQ(font->QueryInterface(IID_IFont, OutVoid(ifont)), S_OK);
  ifont->get_hFont(&given);
  EXPECT_EQ(probe->ScaleFontHandle(), given);
  LOGFONTA gone{};
  EXPECT_EQ(GetObjectA(defaultFont, sizeof gone, &gone), 0) << "the default scale font is deleted";

  HBITMAP after = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  EXPECT_EQ(ScaleStripColumn(after, 5, kButtonFace), strip) << "the margins are measured in the default font";
  EXPECT_EQ(ScaleStripRow(after, 5, kButtonFace), stripRow);
  EXPECT_NE(MarginText(after, strip, 200, kButtonFace), MarginText(before, strip, 200, kButtonFace))
      << "the vertical scale's labels changed font";
  DeleteObject(before);
  DeleteObject(after);

  // The control keeps the font object while it draws with its handle.
  ifont = nullptr;
  font = nullptr;
  LOGFONTA held{};
  EXPECT_GT(GetObjectA(probe->ScaleFontHandle(), sizeof held, &held), 0);
  EXPECT_EQ(held.lfHeight, -16);
}

TEST_F(ScaleFontTest, GetAfterPutrefRoundTripsThroughPersistence) {
  ComPtr<IFontDisp> font = MakeFont(u"Liberation Serif", 120000, 700, TRUE);
  ASSERT_EQ(spectrel->putref_ScaleFont(font.Get()), S_OK);
  ComPtr<IFontDisp> got;
  ASSERT_EQ(spectrel->get_ScaleFont(got.ReleaseAndGetAddressOf()), S_OK);
  FontFacts d = Describe(got.Get());
  EXPECT_EQ(d.name, "Liberation Serif");
  EXPECT_EQ(d.size, 120000);
  EXPECT_EQ(d.weight, 700);
  EXPECT_TRUE(d.italic);

  // Saved and loaded as a container would, then given back: the same description again.
  ComPtr<IPersistStream> persist;
  ASSERT_EQ(got->QueryInterface(IID_IPersistStream, OutVoid(persist)), S_OK);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(OleSaveToStream(persist.Get(), stream.Get()), S_OK);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ComPtr<IFontDisp> loaded;
  ASSERT_EQ(OleLoadFromStream(stream.Get(), IID_IFontDisp, OutVoid(loaded)), S_OK);
  ASSERT_EQ(spectrel->putref_ScaleFont(loaded.Get()), S_OK);
  ComPtr<IFontDisp> again;
  ASSERT_EQ(spectrel->get_ScaleFont(again.ReleaseAndGetAddressOf()), S_OK);
  FontFacts e = Describe(again.Get());
  EXPECT_EQ(e.name, d.name);
  EXPECT_EQ(e.size, d.size);
  EXPECT_EQ(e.weight, d.weight);
  EXPECT_EQ(e.italic, d.italic);

  // The default scale font round-trips at its 7 points too.
  ComPtr<ISpectrel2> other;
  ComObject<EventsProbe>* created = nullptr;
  ASSERT_EQ(ComObject<EventsProbe>::CreateInstance(&created), S_OK);
  other = static_cast<ISpectrel2*>(created);
  ComPtr<IFontDisp> small;
  ASSERT_EQ(other->get_ScaleFont(small.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(spectrel->putref_ScaleFont(small.Get()), S_OK);
  ComPtr<IFontDisp> smallAgain;
  ASSERT_EQ(spectrel->get_ScaleFont(smallAgain.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Describe(smallAgain.Get()).size, 70000)
      << "7 points at 96 pixels per inch is 9.33 pixels; the 9 pixels alone would read back as 6.75";

  // A font object changed after it was given describes no longer what is drawn: the getter
  // then reads the drawn handle, 16 pixels of 12 points.
  ComPtr<IFontDisp> changing = MakeFont(u"DejaVu Sans", 120000, 400);
  ASSERT_EQ(spectrel->putref_ScaleFont(changing.Get()), S_OK);
  ComPtr<IFont> changingFont;
  ASSERT_EQ(changing->QueryInterface(IID_IFont, OutVoid(changingFont)), S_OK);
  ASSERT_EQ(changingFont->put_Size(CY{200000}), S_OK);
  ComPtr<IFontDisp> drawn;
  ASSERT_EQ(spectrel->get_ScaleFont(drawn.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Describe(drawn.Get()).size, 120000);
}

TEST_F(ScaleFontTest, PutrefWithNullOrANonFontChangesNothing) {
  HBITMAP bitmap = container.DrawViewToBitmap(200, 100, {0, 0, 200, 100});
  DeleteObject(bitmap);
  HFONT before = probe->ScaleFontHandle();
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(spectrel->putref_ScaleFont(nullptr), S_OK);
  EXPECT_EQ(probe->ScaleFontHandle(), before);
  EXPECT_TRUE(probe->OwnsScaleFont());

  NotAFont notAFont;
  EXPECT_EQ(spectrel->putref_ScaleFont(&notAFont), E_NOINTERFACE);
  EXPECT_EQ(notAFont.refs, 1u) << "nothing of it is kept";
  EXPECT_EQ(probe->ScaleFontHandle(), before);
  EXPECT_TRUE(probe->OwnsScaleFont());
}

// A host that goes on changing the font object it put, drawing with it each time, and never
// puts it again: the object makes a new handle for every change and keeps only a few old ones.
// Returns the handle the object had before.
HFONT ChangeManyTimes(IFont* font) {
  HFONT first = nullptr;
  font->get_hFont(&first);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(font->put_Size(CY{200000 + 10000 * i}), S_OK);  // 20 to 39 points, none seen before
    HFONT current = nullptr;
    EXPECT_EQ(font->get_hFont(&current), S_OK);
    EXPECT_NE(current, first);
  }
  return first;
}

TEST_F(ScaleFontTest, TheLabelsKeepTheirFontThroughAnyNumberOfChangesToItsObject) {
  ComPtr<IFontDisp> font = MakeFont(u"DejaVu Sans", 120000, 700);
  ASSERT_EQ(spectrel->putref_ScaleFont(font.Get()), S_OK);
  ComPtr<IFont> ifont;
  ASSERT_EQ(font->QueryInterface(IID_IFont, OutVoid(ifont)), S_OK);
  const HFONT kept = probe->ScaleFontHandle();
  HBITMAP first = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  const int strip = ScaleStripColumn(first, 5, kButtonFace);
  ASSERT_GT(strip, 200);

  EXPECT_EQ(ChangeManyTimes(ifont.Get()), kept);
  EXPECT_EQ(probe->ScaleFontHandle(), kept);
  LOGFONTA held{};
  ASSERT_GT(GetObjectA(kept, sizeof held, &held), 0) << "the handle the control draws with is alive";
  EXPECT_EQ(held.lfHeight, -16);
  HBITMAP again = container.DrawViewToBitmap(300, 200, {0, 0, 300, 200});
  EXPECT_EQ(MarginText(again, strip, 200, kButtonFace), MarginText(first, strip, 200, kButtonFace))
      << "the labels are drawn in the kept font, not a stand-in";
  DeleteObject(first);
  DeleteObject(again);

  // Another font put lets go of the handle: its object, changed past what it keeps, deletes it.
  ComPtr<IFontDisp> next = MakeFont(u"DejaVu Sans", 90000, 400);
  ASSERT_EQ(spectrel->putref_ScaleFont(next.Get()), S_OK);
  EXPECT_EQ(GetObjectA(kept, sizeof held, &held), 0);

  // So does the control's destruction, for the handle it holds then.
  ComPtr<IFont> nextFont;
  ASSERT_EQ(next->QueryInterface(IID_IFont, OutVoid(nextFont)), S_OK);
  const HFONT last = ChangeManyTimes(nextFont.Get());
  EXPECT_EQ(probe->ScaleFontHandle(), last);
  ASSERT_GT(GetObjectA(last, sizeof held, &held), 0);
  events = nullptr;
  points = nullptr;
  container.Close();
  probe = nullptr;
  spectrel = nullptr;
  EXPECT_EQ(GetObjectA(last, sizeof held, &held), 0);
}

TEST_F(ScaleFontTest, PutrefWhileActiveRedrawsAtOnce) {
  ActivateAt(300, 200);
  const int viewChanges = container.Record().viewChanges;
  HBITMAP window = UserGetWindowBitmap(container.ControlWindow());
  ASSERT_NE(window, nullptr);
  GdiPixels pixels{};
  ASSERT_TRUE(GdiGetPixels(window, &pixels));
  std::vector<std::uint32_t> before(pixels.bits, pixels.bits + pixels.height * pixels.stride);
  ComPtr<IFontDisp> font = MakeFont(u"DejaVu Sans", 140000, 400);
  ASSERT_EQ(spectrel->putref_ScaleFont(font.Get()), S_OK);
  ASSERT_TRUE(GdiGetPixels(window, &pixels));
  std::vector<std::uint32_t> after(pixels.bits, pixels.bits + pixels.height * pixels.stride);
  EXPECT_NE(after, before) << "drawn into the window inside the call";
  EXPECT_EQ(container.Record().viewChanges, viewChanges);
}

}  // namespace

namespace {

TEST_F(ScaleFontTest, ScaleFontWorksThroughDispatchAsAHostScriptUsesIt) {
  ComPtr<IFontDisp> font = MakeFont(u"DejaVu Sans", 100000, 400);
  Variant value = Variant::Dispatch(font.Get());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &named, 1, 1};
  ASSERT_EQ(spectrel->Invoke(DISPID_SPECTREL2_SCALEFONT, GUID_NULL, 0, DISPATCH_PROPERTYPUTREF, &put, nullptr,
                             nullptr, nullptr),
            S_OK);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant got;
  ASSERT_EQ(spectrel->Invoke(DISPID_SPECTREL2_SCALEFONT, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &got, nullptr,
                             nullptr),
            S_OK);
  ASSERT_EQ(got.vt, VT_DISPATCH);
  ASSERT_NE(got.pdispVal, nullptr);
  // The font's own dispatch answers with the description that was given.
  Variant size;
  ASSERT_EQ(got.pdispVal->Invoke(DISPID_FONT_SIZE, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &size, nullptr, nullptr),
            S_OK);
  ASSERT_EQ(size.vt, VT_CY);
  EXPECT_EQ(size.cyVal.int64, 100000);
}

}  // namespace
