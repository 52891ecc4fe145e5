/*
 * Drives an engine through its property puts, getters, SetFormatArray and ResetBuffers, and checks
 * what each call leaves behind: the stored value, the four buffers, the pending flag and the count
 * of redraw requests. No sample block is sent, so the buffers change only by a reset or new
 * storage. Where contents matter, a test first writes marks that tell buffer and index apart; an
 * element then either keeps its mark or holds the reset level. That level is -200 times the
 * display type: -400 for type 2, 0 for type 0.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "tests/engine/InspectableEngine.h"

namespace {

// Compares exactly, since a reset stores the same float in each element. The assertion leaves only
// this helper at the first mismatch; the calling test goes on.
void ExpectEveryElement(const InspectableEngine& c, float value) {
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < c.AnalysisSize(); ++i) {
      ASSERT_EQ(c.Buffer(b)[i], value) << "buffer " << b << " element " << i;
    }
  }
}

TEST(EngineState, FreshControlShowsStereo44kHzLogSpectraBeforeAnyPropertyIsSet) {
  InspectableEngine c;
  // The results start at values the first getter of each table must replace, so one that returned
  // S_OK without writing would be noticed.
  OLE_COLOR color = 1;
  LONG value = -1;
  VARIANT_BOOL flag = 0;
  const std::pair<HRESULT (CSpectrel2Engine::*)(OLE_COLOR*), OLE_COLOR> colors[] = {
      {&CSpectrel2Engine::get_BackColor, 0x000000},      {&CSpectrel2Engine::get_GridColor, 0x707070},
      {&CSpectrel2Engine::get_ScaleColor, 0x8000000F},   {&CSpectrel2Engine::get_TextColor, 0x80000012},
      {&CSpectrel2Engine::get_LineColorLeft, 0x40FF40},  {&CSpectrel2Engine::get_LineColorRight, 0x40FFFF},
      {&CSpectrel2Engine::get_BorderColor, 0x000000}};
  for (auto [getter, expected] : colors) {
    EXPECT_EQ((c.*getter)(&color), S_OK);
    EXPECT_EQ(color, expected);
  }
  const std::pair<HRESULT (CSpectrel2Engine::*)(LONG*), LONG> longs[] = {
      {&CSpectrel2Engine::get_VisType, 2},          {&CSpectrel2Engine::get_BorderStyle, 0},
      {&CSpectrel2Engine::get_WindowArraySize, 1024}, {&CSpectrel2Engine::get_GridYMin, 0},
      {&CSpectrel2Engine::get_GridYMax, 100},       {&CSpectrel2Engine::get_WindowFFTType, 0},
      {&CSpectrel2Engine::get_ArrayFrequency, 44100}, {&CSpectrel2Engine::get_ArrayChannels, 2}};
  for (auto [getter, expected] : longs) {
    EXPECT_EQ((c.*getter)(&value), S_OK);
    EXPECT_EQ(value, expected);
  }
  for (auto getter : {&CSpectrel2Engine::get_GridVisible, &CSpectrel2Engine::get_ScaleXVisible,
                      &CSpectrel2Engine::get_ScaleYVisible}) {
    EXPECT_EQ((c.*getter)(&flag), S_OK);
    EXPECT_EQ(flag, 1) << "the construction default is 1, not -1";
  }
  EXPECT_EQ(c.AnalysisSize(), 1024);
  EXPECT_EQ(c.PendingUpdate(), 0);
  EXPECT_EQ(c.ScaleFontHandle(), nullptr);
  EXPECT_EQ(c.RedrawRequestCount(), 0);
  ExpectEveryElement(c, -400.0f);
}

TEST(EngineState, GettersRefuseANullResultPointer) {
  InspectableEngine c;
  const std::function<HRESULT()> calls[] = {
      [&] { return c.get_BackColor(nullptr); },      [&] { return c.get_GridColor(nullptr); },
      [&] { return c.get_ScaleColor(nullptr); },     [&] { return c.get_TextColor(nullptr); },
      [&] { return c.get_LineColorLeft(nullptr); },  [&] { return c.get_LineColorRight(nullptr); },
      [&] { return c.get_BorderColor(nullptr); },    [&] { return c.get_VisType(nullptr); },
      [&] { return c.get_GridVisible(nullptr); },    [&] { return c.get_ScaleXVisible(nullptr); },
      [&] { return c.get_ScaleYVisible(nullptr); },  [&] { return c.get_BorderStyle(nullptr); },
      [&] { return c.get_ArrayFrequency(nullptr); }, [&] { return c.get_WindowArraySize(nullptr); },
      [&] { return c.get_GridYMin(nullptr); },       [&] { return c.get_GridYMax(nullptr); },
      [&] { return c.get_ArrayChannels(nullptr); },  [&] { return c.get_WindowFFTType(nullptr); }};
  for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), E_POINTER) << "getter " << i;
}

// One engine serves all cases, so redraws are measured as a difference. Odd values such as
// BorderStyle -9 or GridYMin INT_MIN are stored unclamped; the size is the exception, where 300
// becomes 256. The window type asks for no redraw because it only affects blocks analysed later.
TEST(EngineState, EveryPutStoresAnyValueAndRedrawsExceptTheWindowType) {
  InspectableEngine c;
  struct Case {
    std::string name;
    std::function<HRESULT()> put;
    std::function<bool()> stored;
    int redraws;
  };
  const Case cases[] = {
      {"BackColor", [&] { return c.put_BackColor(0xFFFFFFFF); }, [&] { return c.BackColor() == 0xFFFFFFFF; }, 1},
      {"GridColor", [&] { return c.put_GridColor(0x80000005); }, [&] { return c.GridColor() == 0x80000005; }, 1},
      {"ScaleColor", [&] { return c.put_ScaleColor(0x123456); }, [&] { return c.ScaleColor() == 0x123456; }, 1},
      {"TextColor", [&] { return c.put_TextColor(0x7F000000); }, [&] { return c.TextColor() == 0x7F000000; }, 1},
      {"LineColorLeft", [&] { return c.put_LineColorLeft(1); }, [&] { return c.LineColorLeft() == 1; }, 1},
      {"LineColorRight", [&] { return c.put_LineColorRight(2); }, [&] { return c.LineColorRight() == 2; }, 1},
      {"BorderColor", [&] { return c.put_BorderColor(3); }, [&] { return c.BorderColor() == 3; }, 1},
      {"BorderStyle", [&] { return c.put_BorderStyle(-9); }, [&] { return c.BorderStyle() == -9; }, 1},
      {"GridYMin", [&] { return c.put_GridYMin(INT_MIN); }, [&] { return c.GridYMin() == INT_MIN; }, 1},
      {"GridYMax", [&] { return c.put_GridYMax(1000); }, [&] { return c.GridYMax() == 1000; }, 1},
      {"VisType", [&] { return c.put_VisType(3); }, [&] { return c.VisType() == 3; }, 1},
      {"WindowArraySize", [&] { return c.put_WindowArraySize(300); }, [&] { return c.AnalysisSize() == 256; }, 1},
      {"GridVisible", [&] { return c.put_GridVisible(0); }, [&] { return c.GridVisible() == 0; }, 1},
      {"ScaleXVisible", [&] { return c.put_ScaleXVisible(0); }, [&] { return c.ScaleXVisible() == 0; }, 1},
      {"ScaleYVisible", [&] { return c.put_ScaleYVisible(0); }, [&] { return c.ScaleYVisible() == 0; }, 1},
      {"WindowFFTType", [&] { return c.put_WindowFFTType(77); }, [&] { return c.WindowFFTType() == 77; }, 0},
  };
  for (const Case& k : cases) {
    const int before = c.RedrawRequestCount();
    EXPECT_EQ(k.put(), S_OK) << k.name;
    EXPECT_TRUE(k.stored()) << k.name;
    EXPECT_EQ(c.RedrawRequestCount() - before, k.redraws) << k.name;
  }
}

// The put widens a signed 16-bit value to a LONG: VARIANT_TRUE (0xFFFF) becomes -1, not 65535.
// Nothing is normalised to true or false, so 1, -2 and 0x7FFF survive the round trip.
TEST(EngineState, BooleansAreStoredSignExtendedAndReadBackInSixteenBits) {
  InspectableEngine c;
  const std::pair<VARIANT_BOOL, LONG> cases[] = {{VARIANT_TRUE, -1}, {VARIANT_FALSE, 0}, {1, 1}, {0x7FFF, 0x7FFF}, {-2, -2}};
  for (auto [put, stored] : cases) {
    VARIANT_BOOL back = 0;
    c.put_ScaleYVisible(put);
    EXPECT_EQ(c.ScaleYVisible(), stored);
    c.get_ScaleYVisible(&back);
    EXPECT_EQ(back, put);
  }
}

// The step to the next size comes at half of it: 127 gives 64 but 128 gives 256, and 511 gives 256
// but 512 gives 1024. Input below 64, negative values included, gives 64; input above 16384 gives
// 16384.
TEST(EngineState, WindowArraySizeSnapsToAPowerOfFour) {
  const std::pair<LONG, LONG> cases[] = {
      {100, 64},    {128, 256},     {1000, 1024},  {5000, 4096},  {20000, 16384}, {0, 64},       {-5, 64},
      {64, 64},     {127, 64},      {511, 256},    {512, 1024},   {2047, 1024},   {2048, 4096},  {8191, 4096},
      {8192, 16384}, {16384, 16384}, {INT_MIN, 64}, {INT_MAX, 16384}};
  for (auto [put, expected] : cases) {
    InspectableEngine c;
    LONG back = 0;
    EXPECT_EQ(c.put_WindowArraySize(put), S_OK);
    c.get_WindowArraySize(&back);
    EXPECT_EQ(back, expected) << "put " << put;
    EXPECT_EQ(c.AnalysisSize(), expected);
    ExpectEveryElement(c, -400.0f);
  }
}

// 1024 is already the size after construction: the put takes no shortcut for an equal size.
TEST(EngineState, PuttingTheSameSizeStillDiscardsTheLevels) {
  InspectableEngine c;
  c.MarkBuffers();
  c.put_WindowArraySize(1024);
  ExpectEveryElement(c, -400.0f);
}

// The new storage has to be obtained before the old is given up: when CreateStorage returns null,
// size, buffer contents and redraw count stay as they were.
TEST(EngineState, FailedAllocationKeepsTheOldSizeAndBuffers) {
  InspectableEngine c;
  c.put_WindowArraySize(256);
  c.MarkBuffers();
  const int redraws = c.RedrawRequestCount();
  c.failAllocations = true;
  EXPECT_EQ(c.put_WindowArraySize(4096), E_OUTOFMEMORY);
  LONG back = 0;
  c.get_WindowArraySize(&back);
  EXPECT_EQ(back, 256);
  EXPECT_EQ(c.RedrawRequestCount(), redraws);
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < 256; ++i) ASSERT_EQ(c.Buffer(b)[i], InspectableEngine::Mark(b, i));
  }
  // The switch stays on until it is cleared. The same put then succeeds, so the failed attempt
  // left nothing behind that blocks a retry.
  c.failAllocations = false;
  EXPECT_EQ(c.put_WindowArraySize(4096), S_OK);
  EXPECT_EQ(c.AnalysisSize(), 4096);
}

// In these cases a reset happens just when one type is 0 and the other is positive. Moves between
// positive types (2 to 3) and to or from a negative type (2 to -1, -1 to 0) keep the marks. The
// fill uses the new type, so 0 to 7 gives 7 × -200 = -1400.
TEST(EngineState, VisTypeResetsTheBuffersOnlyWhenCrossingBetweenWaveformAndSpectrum) {
  struct Case {
    LONG from, to;
    bool resets;
    float fill;
  };
  const Case cases[] = {{2, 3, false, 0},  {2, 0, true, 0},    {0, 1, true, -200}, {0, 7, true, -1400},
                        {2, -1, false, 0}, {-1, 0, false, 0},  {0, -3, false, 0},  {2, 2, false, 0},
                        {0, 0, false, 0},  {5, 0, true, 0},    {0, 2, true, -400}};
  for (const Case& k : cases) {
    InspectableEngine c;
    c.put_VisType(k.from);
    // Marks go in after the first put, which may itself reset the buffers.
    c.MarkBuffers();
    const int redraws = c.RedrawRequestCount();
    c.put_VisType(k.to);
    // One redraw is asked for even when the type stays the same or nothing is reset.
    EXPECT_EQ(c.RedrawRequestCount(), redraws + 1);
    for (int b = 0; b < 4; ++b) {
      for (LONG i = 0; i < c.AnalysisSize(); ++i) {
        ASSERT_EQ(c.Buffer(b)[i], k.resets ? k.fill : InspectableEngine::Mark(b, i)) << k.from << " -> " << k.to;
      }
    }
  }
}

// A start of 3 keeps elements 0 to 2 in each buffer; a start of 64, equal to the size, fills
// nothing, so even element 63 keeps its mark.
TEST(EngineState, ResetFillsFromTheGivenElementOnward) {
  InspectableEngine c;
  c.put_WindowArraySize(64);
  c.put_VisType(4);
  c.MarkBuffers();
  c.ResetBuffers(3);
  for (int b = 0; b < 4; ++b) {
    for (LONG i = 0; i < 64; ++i) ASSERT_EQ(c.Buffer(b)[i], i < 3 ? InspectableEngine::Mark(b, i) : -800.0f);
  }
  c.MarkBuffers();
  c.ResetBuffers(64);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(c.Buffer(b)[63], InspectableEngine::Mark(b, 63));
}

TEST(EngineState, SetFormatArrayChangesOnlyTheFormatAndRedraws) {
  InspectableEngine c;
  c.MarkBuffers();
  // Set by hand so that a call clearing the flag would show.
  c.SetPendingUpdate(1);
  EXPECT_EQ(c.SetFormatArray(22050, 1), S_OK);
  EXPECT_EQ(c.ArrayFrequency(), 22050);
  EXPECT_EQ(c.ArrayChannels(), 1);
  EXPECT_EQ(c.PendingUpdate(), 1);
  // This is the total since construction, so marking the buffers and setting the flag must not add
  // requests of their own.
  EXPECT_EQ(c.RedrawRequestCount(), 1);
  EXPECT_EQ(c.AnalysisSize(), 1024);
  for (int b = 0; b < 4; ++b) ASSERT_EQ(c.Buffer(b)[500], InspectableEngine::Mark(b, 500));
  // Nothing is validated.
  c.SetFormatArray(-1, 0);
  EXPECT_EQ(c.ArrayFrequency(), -1);
  EXPECT_EQ(c.ArrayChannels(), 0);
}

}  // namespace
