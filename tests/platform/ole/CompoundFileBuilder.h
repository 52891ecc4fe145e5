// Compound files of any directory shape, for tests and the fuzz target: entries with the links a
// hostile writer chooses (chains, cycles, shared subtrees, deep nesting, huge counts) and empty
// streams, in 512-byte sectors with as many allocation-table and DIFAT sectors as they need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace compound_test {

constexpr std::uint32_t NoEntry = 0xFFFFFFFF;

struct Entry {
  std::u16string name;
  std::uint8_t type = 2;  // 1 storage, 2 stream, 5 root
  std::uint32_t left = NoEntry, right = NoEntry, child = NoEntry;
};

inline void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = std::uint8_t(v >> (8 * i));
}

inline void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}

// The file of entries (entry 0 the root), laid out as allocation table, DIFAT, directory.
inline std::vector<std::uint8_t> BuildCompoundFile(const std::vector<Entry>& entries) {
  constexpr std::size_t Sector = 512, PerFat = Sector / 4, PerDifat = PerFat - 1;
  constexpr std::uint32_t EndOfChain = 0xFFFFFFFE, FatMark = 0xFFFFFFFD, DifatMark = 0xFFFFFFFC, Free = 0xFFFFFFFF;
  const std::size_t directory = (entries.size() + 3) / 4;
  std::size_t fat = 0, difat = 0;
  for (;;) {
    const std::size_t total = directory + fat + difat;
    const std::size_t needFat = (total + PerFat - 1) / PerFat;
    const std::size_t needDifat = needFat > 109 ? (needFat - 109 + PerDifat - 1) / PerDifat : 0;
    if (needFat == fat && needDifat == difat) break;
    fat = needFat;
    difat = needDifat;
  }
  const std::size_t sectors = directory + fat + difat;
  std::vector<std::uint8_t> file(Sector * (1 + sectors), 0);
  const std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::copy(signature, signature + 8, file.begin());
  Put16(file, 0x18, 0x3E);
  Put16(file, 0x1A, 3);
  Put16(file, 0x1C, 0xFFFE);
  Put16(file, 0x1E, 9);
  Put16(file, 0x20, 6);
  Put32(file, 0x2C, std::uint32_t(fat));
  Put32(file, 0x30, std::uint32_t(fat + difat));
  Put32(file, 0x38, 4096);
  Put32(file, 0x3C, EndOfChain);
  Put32(file, 0x44, difat ? std::uint32_t(fat) : EndOfChain);
  Put32(file, 0x48, std::uint32_t(difat));
  auto sectorAt = [](std::size_t s) { return Sector * (s + 1); };
  for (std::size_t i = 0; i < 109; ++i) Put32(file, 0x4C + 4 * i, i < fat ? std::uint32_t(i) : Free);
  for (std::size_t i = 0; i < fat * PerFat; ++i) {
    std::uint32_t next = Free;
    if (i < fat) next = FatMark;
    else if (i < fat + difat) next = DifatMark;
    else if (i < sectors) next = i + 1 < sectors ? std::uint32_t(i + 1) : EndOfChain;
    Put32(file, sectorAt(i / PerFat) + 4 * (i % PerFat), next);
  }
  for (std::size_t d = 0; d < difat; ++d) {
    const std::size_t at = sectorAt(fat + d);
    for (std::size_t i = 0; i < PerDifat; ++i) {
      const std::size_t listed = 109 + d * PerDifat + i;
      Put32(file, at + 4 * i, listed < fat ? std::uint32_t(listed) : Free);
    }
    Put32(file, at + 4 * PerDifat, d + 1 < difat ? std::uint32_t(fat + d + 1) : EndOfChain);
  }
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const std::size_t at = sectorAt(fat + difat) + 128 * e;
    const Entry& entry = entries[e];
    for (std::size_t i = 0; i < entry.name.size() && i < 31; ++i) Put16(file, at + 2 * i, entry.name[i]);
    Put16(file, at + 0x40, std::uint16_t(2 * (std::min<std::size_t>(entry.name.size(), 31) + 1)));
    file[at + 0x42] = entry.type;
    file[at + 0x43] = 1;
    Put32(file, at + 0x44, entry.left);
    Put32(file, at + 0x48, entry.right);
    Put32(file, at + 0x4C, entry.child);
    Put32(file, at + 0x74, EndOfChain);
  }
  return file;
}

inline std::u16string NumberedName(char16_t letter, std::size_t i) {
  std::u16string name(1, letter);
  for (char c : std::to_string(i)) name.push_back(char16_t(c));
  return name;
}

// A root whose count streams are linked in one chain of right (or left) siblings.
inline std::vector<Entry> Chain(std::size_t count, bool right = true) {
  std::vector<Entry> entries{{u"Root Entry", 5}};
  entries[0].child = count ? 1 : NoEntry;
  for (std::size_t i = 0; i < count; ++i) {
    Entry e{NumberedName(u's', i), 2};
    (right ? e.right : e.left) = i + 1 < count ? std::uint32_t(i + 2) : NoEntry;
    entries.push_back(e);
  }
  return entries;
}

// Storages nested depth deep, each the only element of the one before.
inline std::vector<Entry> Nested(std::size_t depth) {
  std::vector<Entry> entries{{u"Root Entry", 5}};
  entries[0].child = depth ? 1 : NoEntry;
  for (std::size_t i = 0; i < depth; ++i)
    entries.push_back({NumberedName(u'd', i), 1, NoEntry, NoEntry, i + 1 < depth ? std::uint32_t(i + 2) : NoEntry});
  return entries;
}

// A root of count streams in a balanced sibling tree: entries 1..count in the format's name order
// (all names of one length), each node the middle of its range.
inline std::vector<Entry> Balanced(std::size_t count) {
  std::vector<Entry> entries{{u"Root Entry", 5}};
  const std::size_t digits = std::to_string(count).size();
  for (std::size_t i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, digits - number.size(), '0');
    entries.push_back({u"s" + std::u16string(number.begin(), number.end()), 2});
  }
  // Ranges [lo, hi) of entry numbers, resolved with a stack of their own.
  struct Range {
    std::size_t lo, hi;
    std::uint32_t* link;
  };
  std::vector<Range> pending{{1, count + 1, &entries[0].child}};
  while (!pending.empty()) {
    const Range r = pending.back();
    pending.pop_back();
    if (r.lo >= r.hi) continue;
    const std::size_t middle = r.lo + (r.hi - r.lo) / 2;
    *r.link = std::uint32_t(middle);
    pending.push_back({r.lo, middle, &entries[middle].left});
    pending.push_back({middle + 1, r.hi, &entries[middle].right});
  }
  return entries;
}

}  // namespace compound_test
