// The words of the enumerated options follow the automation surface: every enumerator has one,
// whatever the enumeration's order, and each word reads back as its enumerator's value.
#include "tools/spectrel/ControlOptions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(ControlOptions, EveryEnumeratorHasOneWordThatReadsBackAsItsValue) {
  for (const EnumeratedOption* option : {&ModeOption, &BorderOption, &WindowOption}) {
    SCOPED_TRACE(option->option);
    std::set<std::string> words;
    for (const EnumeratorName& e : option->enumerators) {
      const std::string word = option->WordOf(e.value);
      EXPECT_NE(word, std::to_string(e.value)) << e.name << " has no word";
      EXPECT_TRUE(words.insert(word).second) << word << " names two values";
      LONG value = -1;
      std::string error;
      ASSERT_TRUE(option->Read(word, &value, &error)) << error;
      EXPECT_EQ(value, e.value) << word;
    }
    EXPECT_EQ(words.size(), option->words.size()) << "a word for no enumerator";
    // The list names the default once; an unknown word is refused with the list.
    const std::string list = option->WordList();
    EXPECT_NE(list.find(option->WordOf(option->defaultValue) + " (default)"), std::string::npos) << list;
    EXPECT_EQ(list.find("(default)"), list.rfind("(default)")) << list;
    LONG value = 0;
    std::string error;
    EXPECT_FALSE(option->Read("bogus", &value, &error));
    EXPECT_EQ(error, "--" + std::string(option->option) + ": 'bogus' is not one of " + list);
  }
  EXPECT_EQ(ModeOption.WordOf(vtFFTNormal), "log");
  EXPECT_EQ(ModeOption.WordOf(99), "99");
}

TEST(ControlOptions, WindowsGoByTheirNamesInOtherToolsAndInAnyCase) {
  struct Case {
    const char* word;
    LONG value;
  } cases[] = {
      {"hann", fftWindowHanning}, {"Hann", fftWindowHanning},       {"HANNING", fftWindowHanning},
      {"rect", fftWindowNone},    {"Rectangular", fftWindowNone},   {"None", fftWindowNone},
      {"Hamming", fftWindowHamming}, {"Bartlett", fftWindowBartlett}, {"welch", fftWindowWelch},
  };
  for (const Case& c : cases) {
    LONG value = -1;
    std::string error;
    EXPECT_TRUE(WindowOption.Read(c.word, &value, &error)) << c.word << ": " << error;
    EXPECT_EQ(value, c.value) << c.word;
  }
  for (const char* bad : {"han", "hanningg", "rectangle", "", "kaiser"}) {
    LONG value = 0;
    std::string error;
    EXPECT_FALSE(WindowOption.Read(bad, &value, &error)) << bad;
  }
  // The words completion offers: each word, then its aliases.
  EXPECT_EQ(WindowOption.Words(),
            (std::vector<std::string>{"none", "rect", "rectangular", "welch", "bartlett", "hanning", "hann", "hamming"}));
  EXPECT_EQ(WindowOption.AliasList(), "rect and rectangular for none, hann for hanning");
  EXPECT_EQ(ModeOption.AliasList(), "");
}

}  // namespace
