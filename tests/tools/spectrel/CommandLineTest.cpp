// Option values as users write them: colours red first or as the control's own value, and times
// as seconds or on a clock.
#include "tools/spectrel/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/spectrel/ColourNames.h"

namespace {

// The control's value of a colour given red, green, blue.
constexpr unsigned long Control(unsigned long rgb) { return (rgb >> 16) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }

TEST(CommandLine, ColoursAreReadRedFirstAndABareNumberIsTheControlsOwnValue) {
  struct Case {
    const char* text;
    unsigned long value;
  } cases[] = {
      {"#FF0000", 0x0000FF},    {"#ff0000", 0x0000FF},    {"#f00", 0x0000FF},       {"#102030", 0x302010},
      {"#123", 0x332211},       {"red", 0x0000FF},        {"Red", 0x0000FF},        {"STEELBLUE", 0xB48246},
      {"steel blue", 0xB48246}, {"dark_red", 0x00008B},   {"light-gray", 0xD3D3D3}, {"green", 0x008000},
      {"grey", 0x808080},       {"0xFF0000", 0xFF0000},   {"0x40FF40", 0x40FF40},   {"255", 255},
      {"0x8000000F", 0x8000000F}, {"0", 0},               {"0xFFFFFFFF", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    unsigned long value = 1;
    EXPECT_TRUE(ReadColour(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  for (const char* bad : {"", "#", "#12", "#1234", "#12345", "#1234567", "#GGGGGG", "# 102030", "notacolour",
                          "-1", "0x100000000", "4294967296", "redd", "0x", "#ff0000 "}) {
    unsigned long value = 0;
    EXPECT_FALSE(ReadColour(bad, &value)) << bad;
    std::string error;
    EXPECT_FALSE(ParseColour("back-color", bad, &value, &error)) << bad;
    EXPECT_EQ(error, "--back-color: '" + std::string(bad) + "' is not a colour (" + ColourForms + ")");
  }
}

TEST(CommandLine, EveryColourNameIsItsOwnHexadecimalValue) {
  EXPECT_EQ(ColourNames().size(), 148u);
  for (const ColourName& c : ColourNames()) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(c.rgb));
    unsigned long byName = 0, byHex = 1;
    ASSERT_TRUE(ReadColour(c.name, &byName)) << c.name;
    ASSERT_TRUE(ReadColour(hex, &byHex)) << hex;
    EXPECT_EQ(byName, byHex) << c.name;
    EXPECT_EQ(byName, Control(c.rgb)) << c.name;
  }
}

TEST(CommandLine, TimesAreSecondsOrAClock) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {
      {"90", 90},       {"2.5", 2.5},       {"1e3", 1000},         {"0", 0},           {"1:30", 90},
      {"01:30.5", 90.5}, {"0:59.999", 59.999}, {"1:02:03.25", 3723.25}, {"0:00:00", 0}, {"100:00", 6000},
      {"2:0:05", 7205},  {"12:34:56", 45296},
  };
  for (const Case& c : cases) {
    double seconds = -1;
    std::string error;
    EXPECT_TRUE(ParseTime("at", c.text, &seconds, &error)) << c.text << ": " << error;
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
  }
  for (const char* bad : {"1:60", "1:75", "1:5:60", "1:60:00", ":30", "1:", "1:30.", "1::30", "1:2:3:4", "-1:00",
                          "1:-1", "a:00", "1:30s", "01:030", "1:3e1", "1:.5", " 1:30"}) {
    double seconds = 0;
    std::string error;
    EXPECT_FALSE(ParseTime("at", bad, &seconds, &error)) << bad;
    EXPECT_EQ(error, "--at: '" + std::string(bad) +
                         "' is not a time (seconds, or [[HH:]MM:]SS[.frac] like 1:30 or 0:01:30.5)")
        << bad;
  }
  // Plain seconds are refused as before.
  double seconds = 0;
  std::string error;
  EXPECT_FALSE(ParseTime("at", "-1", &seconds, &error));
  EXPECT_EQ(error, "--at: '-1' is not a number at least 0");
}

}  // namespace
