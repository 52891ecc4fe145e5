// The control's levels interface, reached as a host reaches it: through QueryInterface on a
// control made by its class factory, and through a reference marshalled to another thread.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OndrelSpectrel2Levels.h"
#include "component/Spectrel2.h"
#include "component/Spectrel2Proxy.h"
#include "tests/component/OtherApartment.h"
#include "platform/automation/SafeArray.h"
#include "platform/com/Apartment.h"
#include "platform/com/Memory.h"

namespace {

constexpr float Untouched = 12345.0f;

class LevelsInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    apartment = SUCCEEDED(CoInitialize(nullptr));
    baselineObjects = CurrentComModule().ObjectCount();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(GetClassFactory<CSpectrel2>(IID_IClassFactory, OutVoid(factory)), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ISpectrel2, OutVoid(control)), S_OK);
    ASSERT_EQ(control->QueryInterface(IID_ISpectrel2Levels, OutVoid(levels)), S_OK);
  }
  void TearDown() override {
    levels = nullptr;
    control = nullptr;
    // Ending the apartment releases what other threads' proxies still held, posted back here.
    if (apartment) CoUninitialize();
    EXPECT_EQ(CurrentComModule().ObjectCount(), baselineObjects) << "a control leaked";
  }

  // One block of frames: a full-scale sine on bin 64 of 1024 on the left, a quieter one on bin
  // 100 on the right in stereo.
  void SendSines(int channels) {
    const int frames = 1024;
    SAFEARRAY* block = SafeArrayCreateVector(VT_I2, 0, static_cast<ULONG>(frames * channels));
    auto* values = static_cast<SHORT*>(block->pvData);
    for (int i = 0; i < frames; ++i) {
      values[i * channels] = static_cast<SHORT>(std::lround(32767 * std::sin(2 * M_PI * 64 * i / frames)));
      if (channels == 2) values[i * 2 + 1] = static_cast<SHORT>(std::lround(8000 * std::sin(2 * M_PI * 100 * i / frames)));
    }
    ASSERT_EQ(control->SendArray(&block), S_OK);
    SafeArrayDestroy(block);
  }

  std::vector<float> Latest(LONG channel) {
    std::vector<float> values(512, Untouched);
    EXPECT_EQ(levels->GetLatestLevels(channel, 0, 512, values.data()), S_OK);
    return values;
  }
  std::vector<float> Shown(LONG channel) {
    std::vector<float> values(512, Untouched);
    EXPECT_EQ(levels->GetShownLevels(channel, 0, 512, values.data()), S_OK);
    return values;
  }

  bool apartment = false;
  LONG baselineObjects = 0;
  ComPtr<ISpectrel2> control;
  ComPtr<ISpectrel2Levels> levels;
};

TEST_F(LevelsInterface, GivesTheFormatAsTheHostSetItAndTheSnappedAnalysisSize) {
  LONG size = 0, rate = 0, channels = 0;
  ASSERT_EQ(levels->GetAnalysisSize(&size), S_OK);
  ASSERT_EQ(levels->GetSampleRate(&rate), S_OK);
  ASSERT_EQ(levels->GetChannelCount(&channels), S_OK);
  EXPECT_EQ(size, 1024);
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(channels, 2);

  ASSERT_EQ(control->put_WindowArraySize(300), S_OK);
  ASSERT_EQ(control->SetFormatArray(FQ_22_KHZ, MONO), S_OK);
  ASSERT_EQ(levels->GetAnalysisSize(&size), S_OK);
  ASSERT_EQ(levels->GetSampleRate(&rate), S_OK);
  ASSERT_EQ(levels->GetChannelCount(&channels), S_OK);
  EXPECT_EQ(size, 256);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(channels, 1);
  // Any width but one is read as left and right.
  ASSERT_EQ(control->SetFormatArray(FQ_44_KHZ, static_cast<ChannelsConstants>(5)), S_OK);
  ASSERT_EQ(levels->GetChannelCount(&channels), S_OK);
  EXPECT_EQ(channels, 2);
}

TEST_F(LevelsInterface, LatestLevelsAreTheLastBlocksAndShownOnesFollowThemTickByTick) {
  SendSines(2);
  const std::vector<float> left = Latest(0), right = Latest(1);
  EXPECT_NEAR(left[64], 0.0f, 0.01f);
  EXPECT_NEAR(right[100], 20 * std::log10(8000.0 / 32767), 0.01);
  EXPECT_LT(left[100], -60.0f);
  EXPECT_LT(right[64], -60.0f);
  // Nothing is shown before a tick: a new control shows its reset fill.
  for (float shown : Shown(0)) ASSERT_EQ(shown, -400.0f);
  ASSERT_EQ(control->_OnTimer(), S_OK);
  const std::vector<float> shownLeft = Shown(0), shownRight = Shown(1);
  // Every level rose from −400 by half of its gap, computed in double precision.
  for (int k = 0; k < 512; ++k) {
    ASSERT_EQ(shownLeft[k], static_cast<float>(-400.0 + (static_cast<double>(left[k]) + 400.0) / 2)) << k;
    ASSERT_EQ(shownRight[k], static_cast<float>(-400.0 + (static_cast<double>(right[k]) + 400.0) / 2)) << k;
  }
}

TEST_F(LevelsInterface, APartOfTheRangeIsThatPartOfTheWhole) {
  SendSines(2);
  ASSERT_EQ(control->_OnTimer(), S_OK);
  const std::vector<float> latest = Latest(1), shown = Shown(1);
  float part[4] = {Untouched, Untouched, Untouched, Untouched};
  ASSERT_EQ(levels->GetLatestLevels(1, 98, 3, part), S_OK);
  EXPECT_EQ(part[0], latest[98]);
  EXPECT_EQ(part[1], latest[99]);
  EXPECT_EQ(part[2], latest[100]);
  EXPECT_EQ(part[3], Untouched) << "one value too many was written";
  ASSERT_EQ(levels->GetShownLevels(1, 511, 1, part), S_OK);
  EXPECT_EQ(part[0], shown[511]);
  ASSERT_EQ(levels->GetShownLevels(0, 512, 0, part), S_OK) << "an empty range at the end is still inside";
}

TEST_F(LevelsInterface, BadArgumentsAreRefusedAndWriteNothing) {
  ASSERT_EQ(control->SetFormatArray(FQ_44_KHZ, MONO), S_OK);
  struct Case {
    const char* what;
    LONG channel, first, count;
    bool nullArray;
    HRESULT expected;
  } cases[] = {
      {"null array", 0, 0, 1, true, E_POINTER},
      {"null array, no values", 0, 0, 0, true, E_POINTER},
      {"negative channel", -1, 0, 1, false, E_INVALIDARG},
      {"right channel of mono blocks", 1, 0, 1, false, E_INVALIDARG},
      {"third channel", 2, 0, 1, false, E_INVALIDARG},
      {"negative first bin", 0, -1, 1, false, E_INVALIDARG},
      {"negative count", 0, 0, -1, false, E_INVALIDARG},
      {"one bin past the end", 0, 0, 513, false, E_INVALIDARG},
      {"starting past the end", 0, 513, 0, false, E_INVALIDARG},
      {"a range whose end wraps round", 0, 0x7FFFFFFF, 2, false, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    float value = Untouched;
    float* array = c.nullArray ? nullptr : &value;
    EXPECT_EQ(levels->GetLatestLevels(c.channel, c.first, c.count, array), c.expected) << c.what;
    EXPECT_EQ(levels->GetShownLevels(c.channel, c.first, c.count, array), c.expected) << c.what;
    EXPECT_EQ(value, Untouched) << c.what;
  }
  EXPECT_EQ(levels->GetAnalysisSize(nullptr), E_POINTER);
  EXPECT_EQ(levels->GetSampleRate(nullptr), E_POINTER);
  EXPECT_EQ(levels->GetChannelCount(nullptr), E_POINTER);
}

TEST_F(LevelsInterface, AnotherThreadReadsTheSameLevelsThroughAMarshalledReference) {
  SendSines(2);
  ASSERT_EQ(control->_OnTimer(), S_OK);
  const std::vector<float> expected = Shown(1);
  RegisterSpectrel2Proxy();
  IStream* stream = nullptr;
  ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_ISpectrel2Levels, levels.Get(), &stream), S_OK);
  HRESULT unmarshal = E_FAIL, size = E_FAIL, copy = E_FAIL, refused = S_OK;
  LONG analysisSize = 0;
  std::vector<float> shown(512, Untouched);
  ASSERT_TRUE(RunInOtherApartment([&] {
    ComPtr<ISpectrel2Levels> remote;
    unmarshal = CoGetInterfaceAndReleaseStream(stream, IID_ISpectrel2Levels, OutVoid(remote));
    if (!remote) return;
    size = remote->GetAnalysisSize(&analysisSize);
    copy = remote->GetShownLevels(1, 0, 512, shown.data());
    refused = remote->GetShownLevels(3, 0, 1, shown.data());
  }));
  EXPECT_EQ(unmarshal, S_OK);
  EXPECT_EQ(size, S_OK);
  EXPECT_EQ(analysisSize, 1024);
  EXPECT_EQ(copy, S_OK);
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(refused, E_INVALIDARG);
}

}  // namespace
