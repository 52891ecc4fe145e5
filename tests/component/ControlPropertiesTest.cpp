// The control's properties as a host meets them through ISpectrel2, run over the property table:
// the values of a new control, what each put stores and whether it redraws (a control that is not
// active in place announces every redraw to its container as a view change), booleans in their
// sixteen bits, and the format that SetFormatArray sets alone.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "component/Spectrel2.h"
#include "tests/component/ControlProbe.h"
#include "platform/automation/Variant.h"
#include "platform/com/Memory.h"
#include "tests/engine/AnalysisEngineTestAccess.h"
#include "tools/container/Container.h"

namespace {

using PropertyProbe = ControlProbe;

class ControlProperties : public ::testing::Test {
 protected:
  void SetUp() override {
    GdiSetScreenResolution(96, 96);
    baselineObjects = CurrentComModule().ObjectCount();
    ComObject<PropertyProbe>* created = nullptr;
    ASSERT_EQ(ComObject<PropertyProbe>::CreateInstance(&created), S_OK);
    probe = created;
    c = static_cast<ISpectrel2*>(created);
    ASSERT_EQ(container.Attach(c.Get()), S_OK);
    ASSERT_EQ(container.Embed(), S_OK);
  }
  void TearDown() override {
    container.Close();
    probe = nullptr;
    c = nullptr;
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control object leaked";
  }
  int Redraws() const { return container.Record().viewChanges; }
  // A property as dispatch reads it.
  VARIANT Get(DISPID dispid) {
    VARIANT value;
    VariantInit(&value);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(c->Invoke(dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr), S_OK);
    return value;
  }
  // The stored value of a property, read where the property table says the record keeps it.
  LONG Stored(DISPID dispid) const { return probe->Properties().*Spectrel2Property(dispid)->value; }

  LONG baselineObjects = 0;
  SpectrelContainer container{640, 480};
  ComPtr<ISpectrel2> c;
  PropertyProbe* probe = nullptr;
};

TEST_F(ControlProperties, FreshControlShowsStereo44kHzLogSpectraBeforeAnyPropertyIsSet) {
  OLE_COLOR color = 1;
  VARIANT_BOOL flag = 0;
  const std::pair<HRESULT (STDMETHODCALLTYPE ISpectrel2::*)(OLE_COLOR*), OLE_COLOR> colors[] = {
      {&ISpectrel2::get_BackColor, 0x000000},     {&ISpectrel2::get_GridColor, 0x707070},
      {&ISpectrel2::get_ScaleColor, 0x8000000F},  {&ISpectrel2::get_TextColor, 0x80000012},
      {&ISpectrel2::get_LineColorLeft, 0x40FF40}, {&ISpectrel2::get_LineColorRight, 0x40FFFF},
      {&ISpectrel2::get_BorderColor, 0x000000}};
  for (auto [getter, expected] : colors) {
    EXPECT_EQ((c.Get()->*getter)(&color), S_OK);
    EXPECT_EQ(color, expected);
  }
  // Enumerations and integers alike travel as 32-bit values.
  const std::pair<DISPID, LONG> longs[] = {
      {DISPID_SPECTREL2_VISTYPE, 2},          {DISPID_SPECTREL2_BORDERSTYLE, 0},
      {DISPID_SPECTREL2_WINDOWARRAYSIZE, 1024}, {DISPID_SPECTREL2_GRIDYMIN, 0},
      {DISPID_SPECTREL2_GRIDYMAX, 100},       {DISPID_SPECTREL2_WINDOWFFTTYPE, 0},
      {DISPID_SPECTREL2_ARRAYFREQUENCY, 44100}, {DISPID_SPECTREL2_ARRAYCHANNELS, 2}};
  for (auto [dispid, expected] : longs) {
    EXPECT_EQ(Get(dispid).vt, VT_I4) << Spectrel2Property(dispid)->name;
    EXPECT_EQ(Get(dispid).lVal, expected) << Spectrel2Property(dispid)->name;
  }
  for (auto getter : {&ISpectrel2::get_GridVisible, &ISpectrel2::get_ScaleXVisible, &ISpectrel2::get_ScaleYVisible}) {
    EXPECT_EQ((c.Get()->*getter)(&flag), S_OK);
    EXPECT_EQ(flag, 1) << "the construction default is 1, not -1";
  }
  EXPECT_EQ(probe->Analysis().AnalysisSize(), 1024);
  EXPECT_EQ(probe->Analysis().PendingUpdate(), 0);
  EXPECT_EQ(probe->ScaleFontHandle(), nullptr);
  EXPECT_EQ(Redraws(), 0);
  for (const float* buffer : {probe->Analysis().LeftSamples(), probe->Analysis().RightSamples(),
                              probe->Analysis().LeftDisplay(), probe->Analysis().RightDisplay()}) {
    for (LONG i = 0; i < 1024; ++i) ASSERT_EQ(buffer[i], -400.0f) << i;
  }
}

TEST_F(ControlProperties, GettersRefuseANullResultPointer) {
  const std::function<HRESULT()> calls[] = {
      [&] { return c->get_BackColor(nullptr); },      [&] { return c->get_GridColor(nullptr); },
      [&] { return c->get_ScaleColor(nullptr); },     [&] { return c->get_TextColor(nullptr); },
      [&] { return c->get_LineColorLeft(nullptr); },  [&] { return c->get_LineColorRight(nullptr); },
      [&] { return c->get_BorderColor(nullptr); },    [&] { return c->get_VisType(nullptr); },
      [&] { return c->get_GridVisible(nullptr); },    [&] { return c->get_ScaleXVisible(nullptr); },
      [&] { return c->get_ScaleYVisible(nullptr); },  [&] { return c->get_BorderStyle(nullptr); },
      [&] { return c->get_ArrayFrequency(nullptr); }, [&] { return c->get_WindowArraySize(nullptr); },
      [&] { return c->get_GridYMin(nullptr); },       [&] { return c->get_GridYMax(nullptr); },
      [&] { return c->get_ArrayChannels(nullptr); },  [&] { return c->get_WindowFFTType(nullptr); }};
  for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), E_POINTER) << "getter " << i;
}

TEST_F(ControlProperties, EveryPutStoresAnyValueAndRedrawsExceptTheWindowType) {
  struct Case {
    std::string name;
    std::function<HRESULT()> put;
    LONG stored;
    int redraws;
  };
  const Case cases[] = {
      {"BackColor", [&] { return c->put_BackColor(0xFFFFFFFF); }, -1, 1},
      {"GridColor", [&] { return c->put_GridColor(0x80000005); }, static_cast<LONG>(0x80000005), 1},
      {"ScaleColor", [&] { return c->put_ScaleColor(0x123456); }, 0x123456, 1},
      {"TextColor", [&] { return c->put_TextColor(0x7F000000); }, 0x7F000000, 1},
      {"LineColorLeft", [&] { return c->put_LineColorLeft(1); }, 1, 1},
      {"LineColorRight", [&] { return c->put_LineColorRight(2); }, 2, 1},
      {"BorderColor", [&] { return c->put_BorderColor(3); }, 3, 1},
      {"BorderStyle", [&] { return c->put_BorderStyle(static_cast<BorderTypeConstants>(-9)); }, -9, 1},
      {"GridYMin", [&] { return c->put_GridYMin(INT_MIN); }, INT_MIN, 1},
      {"GridYMax", [&] { return c->put_GridYMax(1000); }, 1000, 1},
      {"VisType", [&] { return c->put_VisType(vtFFTFire); }, 3, 1},
      {"WindowArraySize", [&] { return c->put_WindowArraySize(300); }, 256, 1},
      {"GridVisible", [&] { return c->put_GridVisible(0); }, 0, 1},
      {"ScaleXVisible", [&] { return c->put_ScaleXVisible(0); }, 0, 1},
      {"ScaleYVisible", [&] { return c->put_ScaleYVisible(0); }, 0, 1},
      {"WindowFFTType", [&] { return c->put_WindowFFTType(static_cast<FFTWindowEnum>(77)); }, 77, 0},
  };
  for (const Case& k : cases) {
    const int before = Redraws();
    EXPECT_EQ(k.put(), S_OK) << k.name;
    // Read back through the interface as a host reads it, the colours bit for bit.
    const PropertyDescription* property = nullptr;
    for (const PropertyDescription& p : Spectrel2Properties)
      if (k.name == p.name) property = &p;
    ASSERT_NE(property, nullptr) << k.name;
    const VARIANT value = Get(property->dispid);
    const LONG read = value.vt == VT_BOOL ? value.boolVal : value.lVal;
    EXPECT_EQ(read, k.stored) << k.name;
    EXPECT_EQ(Redraws() - before, k.redraws) << k.name;
    EXPECT_EQ(property->change == PropertyChange::None, k.redraws == 0) << k.name << " against the table";
  }
  EXPECT_EQ(probe->Analysis().AnalysisSize(), 256);
}

TEST_F(ControlProperties, BooleansAreStoredSignExtendedAndReadBackInSixteenBits) {
  const std::pair<VARIANT_BOOL, LONG> cases[] = {{VARIANT_TRUE, -1}, {VARIANT_FALSE, 0}, {1, 1}, {0x7FFF, 0x7FFF}, {-2, -2}};
  for (auto [put, stored] : cases) {
    VARIANT_BOOL back = 0;
    c->put_ScaleYVisible(put);
    EXPECT_EQ(Stored(DISPID_SPECTREL2_SCALEYVISIBLE), stored);
    c->get_ScaleYVisible(&back);
    EXPECT_EQ(back, put);
  }
}

TEST_F(ControlProperties, SetFormatArrayChangesOnlyTheFormatAndRedraws) {
  AnalysisEngine& engine = probe->Analysis();
  float* buffers[] = {AnalysisEngineTestAccess::LeftSamples(engine), AnalysisEngineTestAccess::RightSamples(engine),
                      AnalysisEngineTestAccess::LeftDisplay(engine), AnalysisEngineTestAccess::RightDisplay(engine)};
  for (int b = 0; b < 4; ++b) buffers[b][500] = static_cast<float>(b + 1);
  AnalysisEngineTestAccess::SetPendingUpdate(engine, 1);
  EXPECT_EQ(c->SetFormatArray(FQ_22_KHZ, MONO), S_OK);
  LONG rate = 0, size = 0;
  ChannelsConstants channels = STEREO;
  c->get_ArrayFrequency(&rate);
  c->get_ArrayChannels(&channels);
  c->get_WindowArraySize(&size);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, MONO);
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(engine.PendingUpdate(), 1);
  EXPECT_EQ(Redraws(), 1);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(buffers[b][500], static_cast<float>(b + 1));
  // Nothing is validated.
  c->SetFormatArray(static_cast<FrequencyConstants>(-1), static_cast<ChannelsConstants>(0));
  c->get_ArrayFrequency(&rate);
  c->get_ArrayChannels(&channels);
  EXPECT_EQ(rate, -1);
  EXPECT_EQ(channels, 0);
}

}  // namespace
