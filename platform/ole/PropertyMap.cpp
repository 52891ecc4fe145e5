#include "platform/ole/PropertyMap.h"

std::vector<CLSID> PropertyPagesOf(PropertyMap map) {
  std::vector<CLSID> pages;
  for (const PropertyMapEntry& entry : map) {
    if (!entry.page) continue;
    bool seen = false;
    for (const CLSID& page : pages) seen = seen || IsEqualCLSID(page, *entry.page);
    if (!seen) pages.push_back(*entry.page);
  }
  return pages;
}
