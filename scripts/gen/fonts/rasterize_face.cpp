// Draws a first version of a built-in bitmap face from an outline face, in the text format of
// resources/fonts/: the glyphs are then ours to touch up by hand. Build and run:
//   g++ -std=c++20 rasterize_face.cpp $(pkg-config --cflags --libs freetype2) -o rasterize_face
//   ./rasterize_face FONT.ttf NAME PPEM XSCALE CELL ASCENT LEADING WEIGHT FIXEDCHARS FIXEDADVANCE
// XSCALE condenses the outline horizontally; FIXEDCHARS (e.g. "0123456789-") all get the advance
// FIXEDADVANCE and are centred in it, so figures line up in columns.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 11) {
    std::fprintf(stderr, "usage: %s font name ppem xscale cell ascent leading weight fixedchars fixedadvance\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const char* name = argv[2];
  int ppem = std::atoi(argv[3]);
  double xscale = std::atof(argv[4]);
  int cell = std::atoi(argv[5]), ascent = std::atoi(argv[6]), leading = std::atoi(argv[7]);
  int weight = std::atoi(argv[8]);
  std::string fixed = argv[9];
  int fixedAdvance = std::atoi(argv[10]);
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face)) return 1;
  FT_Set_Pixel_Sizes(face, 0, ppem);
  FT_Matrix m{static_cast<FT_Fixed>(xscale * 65536), 0, 0, 0x10000};
  FT_Set_Transform(face, &m, nullptr);
  std::printf("# Built-in bitmap face. Each glyph: a line \"glyph CODE advance N\", then one row per\n");
  std::printf("# pixel row of the cell, top first: '#' ink, '.' none. Rows may be wider than the\n");
  std::printf("# advance (the ink then overhangs into the next cell).\n");
  std::printf("face %s\ncell %d\nascent %d\nleading %d\nweight %d\n", name, cell, ascent, leading, weight);
  for (int c = 32; c < 127; ++c) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) return 1;
    FT_GlyphSlot g = face->glyph;
    int advance = static_cast<int>(std::lround(g->advance.x / 64.0));
    int left = g->bitmap_left;
    int w = static_cast<int>(g->bitmap.width);
    if (fixed.find(static_cast<char>(c)) != std::string::npos) {
      advance = fixedAdvance;
      left = (advance - 1 - w) / 2 + ((advance - 1 - w) % 2 != 0);
      if (left < 0) left = 0;
    }
    if (advance < 1) advance = 1;
    int width = std::max(advance, left + w);
    std::vector<std::string> rows(cell, std::string(width, '.'));
    for (int y = 0; y < static_cast<int>(g->bitmap.rows); ++y) {
      int row = ascent - g->bitmap_top + y;
      if (row < 0 || row >= cell) continue;
      const unsigned char* line = g->bitmap.buffer + y * g->bitmap.pitch;
      for (int x = 0; x < w; ++x)
        if (line[x / 8] & (0x80 >> (x % 8)) && left + x >= 0) rows[row][left + x] = '#';
    }
    std::printf("glyph %d advance %d\n", c, advance);
    for (auto& r : rows) std::printf("%s\n", r.c_str());
  }
  return 0;
}
