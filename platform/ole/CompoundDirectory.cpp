#include "platform/ole/CompoundDirectory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/ole/StorageTree.h"

namespace ondrel::storage {

namespace {

// The header's fields, and a directory entry's, at their byte offsets.
constexpr std::size_t HeaderBytes = 512;
constexpr std::size_t MajorVersionAt = 0x1A;
constexpr std::size_t SectorShiftAt = 0x1E;
constexpr std::size_t FatSectorsAt = 0x2C;
constexpr std::size_t FirstDirectorySectorAt = 0x30;
constexpr std::size_t FirstDifatSectorAt = 0x44;
constexpr std::size_t HeaderDifatAt = 0x4C;
constexpr std::size_t HeaderDifatCount = 109;

constexpr std::size_t EntryBytes = 128;
constexpr std::size_t NameLengthAt = 0x40;
constexpr std::size_t TypeAt = 0x42;
constexpr std::size_t ColorAt = 0x43;
constexpr std::size_t LeftAt = 0x44;
constexpr std::size_t RightAt = 0x48;
constexpr std::size_t ChildAt = 0x4C;

constexpr std::uint32_t NoEntry = 0xFFFFFFFF;
constexpr std::uint32_t EndOfChain = 0xFFFFFFFE;
constexpr BYTE StorageType = 1, StreamType = 2, RootType = 5;
constexpr BYTE Red = 0, Black = 1;

std::uint32_t Get32(const BYTE* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void Put32(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = BYTE(v >> (8 * i));
}

std::uint16_t Get16(const BYTE* p) { return std::uint16_t(p[0] | p[1] << 8); }

// The directory's entries located in the file: the allocation table is followed from the header
// to the directory's sectors, each chain at most as long as the file has sectors, so a loop in a
// chain ends the walk as damage rather than going round.
class Directory {
 public:
  bool Read(const BYTE* data, std::size_t size) {
    m_data = data;
    m_size = size;
    if (size < HeaderBytes) return false;
    const std::uint16_t major = Get16(data + MajorVersionAt), shift = Get16(data + SectorShiftAt);
    if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return false;
    m_sectorBytes = std::size_t{1} << shift;
    if (size <= m_sectorBytes) return false;
    m_sectors = (size - m_sectorBytes) / m_sectorBytes;  // whole sectors after the header's
    const std::size_t perSector = m_sectorBytes / 4;

    const std::uint32_t fatCount = Get32(data + FatSectorsAt);
    if (fatCount > m_sectors) return false;
    for (std::size_t i = 0; i < std::min<std::size_t>(HeaderDifatCount, fatCount); ++i)
      m_fat.push_back(Get32(data + HeaderDifatAt + 4 * i));
    std::uint32_t difat = Get32(data + FirstDifatSectorAt);
    for (std::size_t steps = 0; m_fat.size() < fatCount; ++steps) {
      if (difat >= m_sectors || steps >= m_sectors) return false;
      const BYTE* sector = SectorAt(difat);
      for (std::size_t i = 0; i + 1 < perSector && m_fat.size() < fatCount; ++i) m_fat.push_back(Get32(sector + 4 * i));
      difat = Get32(sector + 4 * (perSector - 1));
    }
    for (std::uint32_t sector : m_fat)
      if (sector >= m_sectors) return false;

    std::uint32_t sector = Get32(data + FirstDirectorySectorAt);
    for (std::size_t steps = 0; sector != EndOfChain; ++steps) {
      if (sector >= m_sectors || steps >= m_sectors) return false;
      const std::size_t first = static_cast<std::size_t>(SectorAt(sector) - data);
      for (std::size_t at = 0; at < m_sectorBytes; at += EntryBytes) m_entries.push_back(first + at);
      // The table's entry for this sector says which comes next.
      const std::size_t table = sector / perSector;
      if (table >= m_fat.size()) return false;
      sector = Get32(SectorAt(m_fat[table]) + 4 * (sector % perSector));
    }
    return !m_entries.empty();
  }

  std::size_t Count() const { return m_entries.size(); }
  std::size_t Offset(std::uint32_t index) const { return m_entries[index]; }
  BYTE Type(std::uint32_t index) const { return m_data[m_entries[index] + TypeAt]; }
  std::uint32_t Link(std::uint32_t index, std::size_t at) const { return Get32(m_data + m_entries[index] + at); }

  std::u16string Name(std::uint32_t index) const {
    const BYTE* entry = m_data + m_entries[index];
    const std::size_t units = std::min<std::size_t>(StorageMaxNameLength, Get16(entry + NameLengthAt) / 2);
    std::u16string name;
    for (std::size_t i = 0; i < units; ++i) {
      const char16_t c = char16_t(Get16(entry + 2 * i));
      if (c == 0) break;
      name.push_back(c);
    }
    return name;
  }

 private:
  // Sector numbers are checked against the count of whole sectors before they get here.
  const BYTE* SectorAt(std::uint32_t sector) const { return m_data + (std::size_t{sector} + 1) * m_sectorBytes; }

  const BYTE* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_sectorBytes = 0;
  std::size_t m_sectors = 0;
  std::vector<std::uint32_t> m_fat;     // the sectors of the allocation table, in order
  std::vector<std::size_t> m_entries;   // the byte offset of each directory entry
};

struct Bounds {
  std::size_t siblingDepth;
  std::size_t linkDepth;
  std::size_t children;
  std::size_t entries;
};

// Walks the storages reachable from the root entry, root first, with explicit stacks; for each,
// visit(storage, children) gets the entries of its sibling tree, in no particular order. False
// when an entry is reached twice (a cycle or a shared subtree), a link leads outside the directory
// or to an entry that is neither stream nor storage, or a bound is broken. Storages nest at most
// MaxStorageDepth deep whatever the other bounds, which a file we write never comes near.
template <class Visit>
bool WalkDirectory(const Directory& directory, const Bounds& most, Visit visit) {
  if (directory.Type(0) != RootType) return false;
  std::vector<bool> reached(directory.Count());
  reached[0] = true;
  struct Storage {
    std::uint32_t index;
    std::size_t depth;
    std::size_t links;
  };
  struct Node {
    std::uint32_t index;
    std::size_t siblingDepth;
    std::size_t links;
  };
  std::vector<Storage> storages{{0, 0, 0}};
  std::vector<Node> pending;
  std::vector<std::uint32_t> children;
  std::size_t total = 0;
  while (!storages.empty()) {
    const Storage storage = storages.back();
    storages.pop_back();
    children.clear();
    if (const std::uint32_t first = directory.Link(storage.index, ChildAt); first != NoEntry)
      pending.push_back({first, 1, storage.links + 1});
    while (!pending.empty()) {
      const Node node = pending.back();
      pending.pop_back();
      if (node.index >= directory.Count() || reached[node.index]) return false;
      reached[node.index] = true;
      const BYTE type = directory.Type(node.index);
      if (type != StorageType && type != StreamType) return false;
      if (node.siblingDepth > most.siblingDepth || node.links > most.linkDepth) return false;
      if (children.size() >= most.children || ++total > most.entries) return false;
      children.push_back(node.index);
      for (std::size_t at : {LeftAt, RightAt}) {
        const std::uint32_t next = directory.Link(node.index, at);
        if (next != NoEntry) pending.push_back({next, node.siblingDepth + 1, node.links + 1});
      }
      if (type == StorageType) {
        if (storage.depth >= MaxStorageDepth) return false;
        storages.push_back({node.index, storage.depth + 1, node.links});
      }
    }
    visit(storage.index, children);
  }
  return true;
}

// Links sorted[lo, hi) as a tree split at its middle; returns its root. Every empty link of such
// a tree is on its last two levels, so with the nodes of the deepest level red (below a root)
// and all others black, each path from the root crosses the same number of black nodes.
std::uint32_t LinkBalanced(BYTE* file, const Directory& directory, const std::vector<std::uint32_t>& sorted,
                           std::size_t lo, std::size_t hi, std::size_t depth, std::size_t deepest) {
  if (lo >= hi) return NoEntry;
  const std::size_t middle = lo + (hi - lo) / 2;
  const std::uint32_t node = sorted[middle];
  BYTE* entry = file + directory.Offset(node);
  Put32(entry + LeftAt, LinkBalanced(file, directory, sorted, lo, middle, depth + 1, deepest));
  Put32(entry + RightAt, LinkBalanced(file, directory, sorted, middle + 1, hi, depth + 1, deepest));
  entry[ColorAt] = depth == deepest && depth > 0 ? Red : Black;
  return node;
}

std::size_t FloorLog2(std::size_t n) {
  std::size_t log = 0;
  while (n >>= 1) ++log;
  return log;
}

}  // namespace

HRESULT CheckCompoundDirectory(const BYTE* data, std::size_t size) {
  Directory directory;
  if (!directory.Read(data, size)) return STG_E_DOCFILECORRUPT;
  const bool ok = WalkDirectory(directory, {MaxSiblingDepth, MaxLinkDepth, MaxStorageChildren, MaxDirectoryEntries}, [](std::uint32_t, const auto&) {});
  return ok ? S_OK : STG_E_DOCFILECORRUPT;
}

HRESULT BalanceCompoundDirectory(std::vector<BYTE>& file) {
  Directory directory;
  if (!directory.Read(file.data(), file.size())) return STG_E_DOCFILECORRUPT;
  constexpr std::size_t Unbounded = std::numeric_limits<std::size_t>::max();
  std::vector<std::pair<std::u16string, std::uint32_t>> named;
  std::vector<std::uint32_t> sorted;
  const bool ok = WalkDirectory(directory, {Unbounded, Unbounded, Unbounded, Unbounded}, [&](std::uint32_t storage, const auto& children) {
    named.clear();
    for (std::uint32_t child : children) named.emplace_back(directory.Name(child), child);
    std::sort(named.begin(), named.end(),
              [](const auto& a, const auto& b) { return CompareNames(a.first, b.first) < 0; });
    sorted.clear();
    for (const auto& [name, child] : named) sorted.push_back(child);
    const std::uint32_t root =
        LinkBalanced(file.data(), directory, sorted, 0, sorted.size(), 0, sorted.empty() ? 0 : FloorLog2(sorted.size()));
    Put32(file.data() + directory.Offset(storage) + ChildAt, root);
  });
  return ok ? S_OK : STG_E_DOCFILECORRUPT;
}

}  // namespace ondrel::storage
