// Font objects and object descriptions.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/GdiObjects.h"

namespace gdi {

// Makes font objects in the handle table and copies out descriptions of fonts and bitmaps.
// CreateFontA packs its arguments into a LOGFONTA and goes through CreateFontIndirectA, so both
// share one set of checks. The stock font is registered once, on the first call, and its stock
// flag keeps the handle in place when it is deleted.
HGDIOBJ StockFont() {
  // The default system font of every fresh surface.
  static const HGDIOBJ stock = [] {
    auto font = std::make_shared<Font>();
    font->stock = true;
    font->logFont.lfHeight = 16;
    font->logFont.lfWeight = FW_BOLD;
    font->logFont.lfCharSet = ANSI_CHARSET;
    std::strcpy(font->logFont.lfFaceName, "System");
    return Register(font);
  }();
  return stock;
}

}  // namespace gdi

using namespace gdi;

HFONT CreateFontIndirectA(const LOGFONTA* logFont) {
  if (!logFont) return nullptr;
  auto font = std::make_shared<Font>();
  font->logFont = *logFont;
  // The face name is always terminated, whatever the caller passed.
  font->logFont.lfFaceName[LF_FACESIZE - 1] = '\0';
  // Refused before Register, so a bad weight takes no table slot.
  if (font->logFont.lfWeight < 0 || font->logFont.lfWeight > 1000) return nullptr;
  return Register(font);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR faceName) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfUnderline = underline ? 1 : 0;
  lf.lfStrikeOut = strikeOut ? 1 : 0;
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // lf starts zeroed, so a null name stays empty and a cut one stays terminated.
  if (faceName) {
    std::size_t n = strnlen(faceName, LF_FACESIZE - 1);
    std::memcpy(lf.lfFaceName, faceName, n);
  }
  return CreateFontIndirectA(&lf);
}

// Copies as much of the description as fits, as the platform does, and returns its count.
int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  auto o = Lookup(object);
  if (!o) return 0;
  BITMAP bm{};
  const void* data = nullptr;
  int needed = 0;
  switch (o->kind) {
    case Kind::Font:
      data = &static_cast<const Font&>(*o).logFont;
      needed = sizeof(LOGFONTA);
      break;
    case Kind::Bitmap: {
      auto& b = static_cast<const Bitmap&>(*o);
      bm = BITMAP{0, b.width, b.height, b.stride * 4, 1, 32, b.Pixels()};
      data = &bm;
      needed = sizeof(BITMAP);
      break;
    }
    default:
      return 0;
  }
  if (!out) return needed;
  if (size <= 0) return 0;
  int n = std::min(size, needed);
  std::memcpy(out, data, static_cast<std::size_t>(n));
  return n;
}
