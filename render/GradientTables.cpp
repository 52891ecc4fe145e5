#include "render/GradientTables.h"

#include <utility>

#include "platform/Allocation.h"
#include "platform/gdi/Gdi.h"
#include "render/GdiScope.h"

namespace {
constexpr WORD StripIds[GradientTables::TableCount] = {202, 203, 204};
constexpr int StripHeight = 185;
}  // namespace

// Each table is made from its own strip in turn (load, make the image and surfaces, scale the
// strip into every column, release the strip), so that a strip or image that cannot be had
// leaves only its own mode without bars. The flag is set either way: activation does not retry,
// but a pass that needs a table may try again at the size it needs.
void GradientTables::Build(HDC reference, HINSTANCE module) {
  if (m_built) return;
  m_module = module;
  for (int i = 0; i < TableCount; ++i) MakeTable(i, BaseSize, reference);
  m_built = true;
}

bool GradientTables::MakeTable(int index, int size, HDC reference) {
  Table& table = m_tables[index];
  if (m_stripMissing[index] || (table.failedSize != 0 && size >= table.failedSize)) return false;
  HBITMAP strip = LoadBitmapA(m_module, MAKEINTRESOURCEA(StripIds[index]));
  if (!strip) {
    m_stripMissing[index] = true;
    return false;
  }
  Table made;
  made.size = size;
  const bool ok = size <= MaxImageSize ? MakeImage(made, strip, reference) : MakeColumns(made, strip, reference);
  DeleteObject(strip);
  if (!ok) {
    FreeTable(made);
    table.failedSize = size;
    return false;
  }
  FreeTable(table);
  made.failedSize = table.failedSize;
  table = std::move(made);
  return true;
}

bool GradientTables::MakeImage(Table& made, HBITMAP strip, HDC reference) {
  const int size = made.size;
  made.image = CreateCompatibleBitmap(reference, size, size);
  made.surface = made.image ? CreateCompatibleDC(reference) : nullptr;
  HDC scratch = made.surface ? CreateCompatibleDC(reference) : nullptr;
  if (made.image) made.previous = made.surface ? SelectObject(made.surface, made.image) : nullptr;
  const bool ok = scratch && made.previous;
  if (ok) {
    SetStretchBltMode(made.surface, COLORONCOLOR);
    render::SelectGuard stripSelected(scratch, strip);
    // Column c holds the whole strip squeezed or stretched to c + 1 rows, its top on row 0.
    for (int c = 0; c < size; ++c) {
      StretchBlt(made.surface, c, 0, 1, c + 1, scratch, 0, 0, 1, StripHeight, SRCCOPY);
    }
  }
  if (scratch) DeleteDC(scratch);
  if (ok) KeepColumns(made);
  return ok;
}

// The same columns as an image of that size would hold, each scaled into one scratch column
// with the same stretch and kept in order; no image is kept.
bool GradientTables::MakeColumns(Table& made, HBITMAP strip, HDC reference) {
  const std::size_t n = static_cast<std::size_t>(made.size);
  if (FAILED(TryAllocate([&] { made.columns.resize(n * (n - 1) / 2); }))) return false;
  HBITMAP column = CreateCompatibleBitmap(reference, 1, made.size);
  HDC target = column ? CreateCompatibleDC(reference) : nullptr;
  HDC source = target ? CreateCompatibleDC(reference) : nullptr;
  GdiPixels pixels{};
  bool ok = source && GdiGetPixels(column, &pixels) && pixels.height >= made.size;
  if (ok) {
    render::SelectGuard columnSelected(target, column);
    render::SelectGuard stripSelected(source, strip);
    SetStretchBltMode(target, COLORONCOLOR);
    std::uint32_t* to = made.columns.data();
    for (int c = 1; c < made.size; ++c) {
      StretchBlt(target, 0, 0, 1, c + 1, source, 0, 0, 1, StripHeight, SRCCOPY);
      for (int r = 0; r < c; ++r) *to++ = pixels.bits[static_cast<std::size_t>(r) * pixels.stride];
    }
  }
  if (source) DeleteDC(source);
  if (target) DeleteDC(target);
  if (column) DeleteObject(column);
  return ok;
}

// Without the copy the bars are copied from the image itself.
void GradientTables::KeepColumns(Table& table) {
  GdiPixels pixels{};
  if (!GdiGetPixels(table.image, &pixels) || pixels.width < table.size || pixels.height < table.size) return;
  const std::size_t n = static_cast<std::size_t>(table.size);
  if (FAILED(TryAllocate([&] { table.columns.resize(n * (n - 1) / 2); }))) {
    table.columns.clear();
    return;
  }
  std::uint32_t* to = table.columns.data();
  for (int c = 1; c < table.size; ++c)
    for (int r = 0; r < c; ++r) *to++ = pixels.bits[static_cast<std::size_t>(r) * pixels.stride + c];
}

const std::uint32_t* GradientTables::Column(int index, int c) const {
  if (index < 0 || index >= TableCount) return nullptr;
  const Table& table = m_tables[index];
  if (table.columns.empty() || c < 1 || c >= table.size) return nullptr;
  return table.columns.data() + static_cast<std::size_t>(c) * (c - 1) / 2;
}

bool GradientTables::Cover(int index, int plotHeight, HDC reference) {
  if (!m_built || index < 0 || index >= TableCount || plotHeight < 0) return false;
  Table& table = m_tables[index];
  // A bar plotHeight rows tall is copied from column plotHeight.
  if (plotHeight >= table.size) {
    if (plotHeight >= MaxSize) return false;
    // Grown in steps, so that a window being enlarged does not rebuild at every pass. A bar
    // reads its table column row by row; the extra 16 columns keep a row from being a multiple
    // of 256 bytes, so those rows spread over all cache sets instead of a few.
    constexpr int Step = 256;
    constexpr int SetSpread = 16;
    int size = (plotHeight / Step + 1) * Step + SetSpread;
    if (size > MaxSize) size = MaxSize;
    if (!MakeTable(index, size, reference)) return false;
  }
  return table.size > 0;
}

void GradientTables::FreeTable(Table& table) {
  if (table.surface) {
    if (table.previous) SelectObject(table.surface, table.previous);
    DeleteDC(table.surface);
  }
  if (table.image) DeleteObject(table.image);
  table.image = nullptr;
  table.surface = nullptr;
  table.previous = nullptr;
  table.size = 0;
  std::vector<std::uint32_t>().swap(table.columns);
}

void GradientTables::Release() {
  for (Table& table : m_tables) FreeTable(table);
  m_stripMissing = {};
  for (Table& table : m_tables) table.failedSize = 0;
  m_built = false;
}
