// Gradient tables of the bar displays: per bar mode an image whose column c holds the mode's
// gradient strip scaled to c + 1 rows, so that a bar is one block copy.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/WinTypes.h"

class GradientTables {
 public:
  static constexpr int TableCount = 3;
  // Size of the tables made at the first activation.
  static constexpr int BaseSize = 500;
  // Largest table a tall plot may ask for: plots up to 8207 rows, beyond the tallest control a
  // host of ours makes (8192 pixels). Plots taller than that draw no bars rather than claim more.
  static constexpr int MaxSize = 8208;
  // Tables up to this size (enough for a plot on a 2160-row screen) keep their image; larger ones
  // keep only their columns, half the memory of an image (about 135 MB at MaxSize).
  static constexpr int MaxImageSize = 2320;

  GradientTables() = default;
  ~GradientTables() { Release(); }
  GradientTables(const GradientTables&) = delete;
  GradientTables& operator=(const GradientTables&) = delete;

  // Builds the three tables at BaseSize × BaseSize, compatible with the reference surface, from
  // the module's strips 202, 203 and 204. Does nothing once built. A strip that cannot be loaded
  // or a table that cannot be made leaves that table absent: its mode draws no bars.
  void Build(HDC reference, HINSTANCE module);
  bool Built() const { return m_built; }
  void Release();

  // Makes table `index` (0 fire, 1 glass, 2 kryptonite) hold a column for every bar height up
  // to plotHeight, growing it when the plot is taller than it; false when the tables are not
  // built or that table cannot be had at that size. The tables' owner calls it before a pass
  // draws such a plot: a pass only reads the tables.
  bool Cover(int index, int plotHeight, HDC reference);
  // Whether table `index` holds a column for every bar height up to plotHeight.
  bool Covers(int index, int plotHeight) const {
    return m_built && index >= 0 && index < TableCount && plotHeight >= 0 && plotHeight < m_tables[index].size;
  }
  // The surface holding the table's image; null when the table is absent or keeps only its
  // columns.
  HDC Surface(int index) const { return index >= 0 && index < TableCount ? m_tables[index].surface : nullptr; }
  // Columns (and rows) of a table, 0 when absent.
  int Size(int index) const { return index >= 0 && index < TableCount ? m_tables[index].size : 0; }
  // Null when absent or kept only as columns.
  HBITMAP Image(int index) const { return index >= 0 && index < TableCount ? m_tables[index].image : nullptr; }
  // Rows 0 … c − 1 of column c of table `index`, top-down and contiguous, for c = 1 … Size − 1;
  // null when the table is absent or its columns could not be kept.
  const std::uint32_t* Column(int index, int c) const;

 private:
  struct Table {
    HBITMAP image = nullptr;
    HDC surface = nullptr;
    HGDIOBJ previous = nullptr;
    int size = 0;
    int failedSize = 0;  // smallest size that could not be made; not tried again
    // A copy of the table by columns: column c's rows 0 … c − 1 at c · (c − 1) / 2. A bar reads
    // one column; in the image that is one pixel per row, here one run of memory.
    std::vector<std::uint32_t> columns;
  };
  bool MakeTable(int index, int size, HDC reference);
  static bool MakeImage(Table& table, HBITMAP strip, HDC reference);
  static bool MakeColumns(Table& table, HBITMAP strip, HDC reference);
  static void FreeTable(Table& table);
  static void KeepColumns(Table& table);

  std::array<Table, TableCount> m_tables{};
  std::array<bool, TableCount> m_stripMissing{};
  HINSTANCE m_module = nullptr;
  bool m_built = false;
};
