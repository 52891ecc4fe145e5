// The colour names of CSS and X11 (the 148 of CSS; where X11 gives a name another value, as it
// does gray, green, maroon and purple, the CSS value), as red, green and blue.
#pragma once

#include <cstdint>
#include <span>
#include <string>

struct ColourName {
  const char* name;    // lower case, one word: "steelblue"
  std::uint32_t rgb;   // 0xRRGGBB
};

std::span<const ColourName> ColourNames();

// The colour a name gives, in any case and with or without spaces, hyphens or underscores
// between its words ("SteelBlue", "steel blue"); false for a name that is none.
bool ColourByName(const std::string& name, std::uint32_t* rgb);
