// Composes pictures into one contact sheet with the drawing layer: a grid of equal cells, each
// picture with its label under it, written as PNG.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "tools/spectrel/Command.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/PictureFile.h"

namespace {

const OptionGroup& SheetOptions() {
  static const OptionGroup options{
      {.name = "out",
       .value = "SHEET",
       .help = "the sheet to write: JPEG for a name ending in .jpg or .jpeg, else PNG, as render -o writes (- "
               "for standard output)",
       .shortName = 'o',
       .completion = Completion::Files},
      {.name = "columns", .value = "C", .help = "pictures in a row (default 3)"},
  };
  return options;
}

const CommandTable& SheetTable() {
  static const CommandTable table{
      .usage = {"spectrel sheet [--columns C] -o SHEET.png|SHEET.jpg LABEL=PICTURE.png ..."},
      .about = "Places the PNG pictures in a grid of C columns (default 3), in the order given, each with its "
               "label under it, and writes the sheet as PNG or JPEG.",
      .groups = {&SheetOptions()},
      .operands = Completion::Files,
  };
  return table;
}

constexpr int Margin = 12;        // pixels around and between cells
constexpr int LabelHeight = 24;   // the label's row under each picture
constexpr long long MaxSheetSide = 16384;
constexpr COLORREF SheetBackground = RGB(32, 32, 32);
constexpr COLORREF LabelColour = RGB(230, 230, 230);

// Holds the bitmap handle without freeing it. Copies share the handle, so it must be deleted once,
// which RunSheet does through release.
struct Picture {
  std::string label;
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
};

// Paints with an opaque text call that has no characters: GDI then fills just the rectangle with
// the background colour, and no brush has to be made or freed. The device context keeps that
// background colour afterwards.
void Fill(HDC dc, int left, int top, int right, int bottom, COLORREF colour) {
  const RECT area{left, top, right, bottom};
  SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
}

// A status not listed ends as "cannot be read as PNG", even the success left over when a picture
// loaded but its pixels could not be reached.
std::string ReadFailure(const std::string& path, HRESULT read) {
  if (read == STG_E_FILENOTFOUND) return path + ": cannot be read: No such file or directory";
  if (read == STG_E_ACCESSDENIED) return path + ": cannot be read";
  if (read == E_OUTOFMEMORY) return path + ": out of memory";
  if (read == DISP_E_OVERFLOW) {
    return path + ": is larger than a sheet can hold (" + std::to_string(MaxSheetSide) +
           " pixels a side, margins and labels included)";
  }
  return path + ": cannot be read as PNG";
}

bool Refuse(const std::string& message, std::string* error) {
  *error = message;
  return false;
}

bool RunSheet(const ParsedArguments& parsed, std::string* error) {
  const auto out = parsed.Value("out");
  if (!out) return Refuse("-o: the sheet's file is needed", error);
  PictureFormat format = PictureFormat::Png;
  if (!PictureFormatFor(*out, &format, error)) return false;
  long long columns = 3;
  if (auto c = parsed.Value("columns")) {
    if (!ParseWholeNumber("columns", *c, 1, 64, &columns, error)) return false;
  }
  if (parsed.Positional().empty()) return Refuse("no pictures given (LABEL=PICTURE.png)", error);

  // Every picture's size is read from its header first, so that a sheet too large to be made is
  // refused before any picture is decoded. No picture can be larger than a sheet's cell, and all
  // of them together no larger than the sheet: each is checked against what is left.
  std::vector<Picture> pictures;
  std::vector<std::string> paths;
  int cellWidth = 0, cellHeight = 0;
  std::uint64_t pixelsDeclared = 0;
  for (const std::string& item : parsed.Positional()) {
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos) return Refuse(item + ": not LABEL=PICTURE.png", error);
    Picture p;
    p.label = item.substr(0, eq);
    const std::string path = item.substr(eq + 1);
    const GdiImageLimit limit{MaxSheetSide - 2 * Margin, MaxSheetSide - 2 * Margin - LabelHeight,
                              static_cast<std::uint64_t>(MaxSheetSide * MaxSheetSide) - pixelsDeclared};
    const HRESULT read = GdiReadPngSize(path.c_str(), &limit, &p.width, &p.height);
    if (FAILED(read)) return Refuse(ReadFailure(path, read), error);
    pixelsDeclared += static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height);
    cellWidth = std::max(cellWidth, p.width);
    cellHeight = std::max(cellHeight, p.height);
    pictures.push_back(p);
    paths.push_back(path);
  }

  const long long count = static_cast<long long>(pictures.size());
  const long long cols = std::min(columns, count);
  const long long rows = (count + cols - 1) / cols;
  const long long sheetWidth = Margin + cols * (cellWidth + Margin);
  const long long sheetHeight = Margin + rows * (cellHeight + LabelHeight + Margin);
  if (sheetWidth > MaxSheetSide || sheetHeight > MaxSheetSide)
    return Refuse("the sheet would be larger than 16384 pixels a side", error);

  auto release = [&] {
    for (Picture& p : pictures) DeleteObject(p.bitmap);
  };
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    Picture& p = pictures[i];
    // Decoded to exactly the size its header gave: a file changed in between is refused.
    const GdiImageLimit exact{p.width, p.height, static_cast<std::uint64_t>(p.width) * static_cast<std::uint64_t>(p.height)};
    HRESULT read = S_OK;
    p.bitmap = GdiLoadPngWithin(paths[i].c_str(), &exact, &read);
    GdiPixels pixels{};
    if (!p.bitmap || !GdiGetPixels(p.bitmap, &pixels) || pixels.width != p.width || pixels.height != p.height) {
      release();
      return Refuse(ReadFailure(paths[i], FAILED(read) ? read : E_INVALIDARG), error);
    }
  }
  HBITMAP sheet = GdiCreateBitmap(static_cast<int>(sheetWidth), static_cast<int>(sheetHeight));
  HDC dc = sheet ? CreateCompatibleDC(nullptr) : nullptr;
  HDC source = dc ? CreateCompatibleDC(nullptr) : nullptr;
  if (!source) {
    if (dc) DeleteDC(dc);
    if (sheet) DeleteObject(sheet);
    release();
    return Refuse("out of memory", error);
  }
  HGDIOBJ previous = SelectObject(dc, sheet);
  Fill(dc, 0, 0, static_cast<int>(sheetWidth), static_cast<int>(sheetHeight), SheetBackground);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, LabelColour);
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  for (long long i = 0; i < count; ++i) {
    const Picture& p = pictures[static_cast<std::size_t>(i)];
    const int left = Margin + static_cast<int>(i % cols) * (cellWidth + Margin);
    const int top = Margin + static_cast<int>(i / cols) * (cellHeight + LabelHeight + Margin);
    HGDIOBJ kept = SelectObject(source, p.bitmap);
    BitBlt(dc, left + (cellWidth - p.width) / 2, top + (cellHeight - p.height) / 2, p.width, p.height, source, 0, 0,
           SRCCOPY);
    SelectObject(source, kept);
    SIZE text{0, 0};
    GetTextExtentPoint32A(dc, p.label.c_str(), static_cast<int>(p.label.size()), &text);
    TextOutA(dc, left + cellWidth / 2, top + cellHeight + (LabelHeight - text.cy) / 2, p.label.c_str(),
             static_cast<int>(p.label.size()));
  }
  SelectObject(dc, previous);
  DeleteDC(source);
  DeleteDC(dc);
  release();
  const bool saved = SavePicture(sheet, *out, error);
  DeleteObject(sheet);
  return saved;
}

const CommandRegistration Sheet{{"sheet", "compose labelled pictures into one contact sheet", RunSheet, SheetTable}};

}  // namespace
