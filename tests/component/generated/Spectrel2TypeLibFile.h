// The control's type library as the generator wrote it: the committed file that the module
// embeds as its type library resource, read once.
#pragma once

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/automation/TypeInfo.h"

inline const std::vector<unsigned char>& Spectrel2TypeLibBytes() {
  static const std::vector<unsigned char> bytes = [] {
    std::ifstream file(SPECTREL_TLB_PATH, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// A missing file gives no bytes, which the reader refuses.
inline HRESULT LoadSpectrel2TypeLib(ITypeLib** lib) {
  const std::vector<unsigned char>& bytes = Spectrel2TypeLibBytes();
  return LoadTypeLibFromMemory(bytes.data(), bytes.size(), lib);
}
