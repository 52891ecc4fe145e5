#include "component/Spectrel2PropertyMap.h"

#include <array>

#include "platform/ole/PropertyPages.h"

namespace {

// The persisted properties in stream order. Documents already saved bind this order and this
// set: a property added to the interface joins the stream only with a new stream version.
constexpr DISPID kPersisted[] = {
    DISPID_SPECTREL2_BACKCOLOR,     DISPID_SPECTREL2_GRIDCOLOR,      DISPID_SPECTREL2_SCALECOLOR,
    DISPID_SPECTREL2_TEXTCOLOR,     DISPID_SPECTREL2_LINECOLORLEFT,  DISPID_SPECTREL2_LINECOLORRIGHT,
    DISPID_SPECTREL2_BORDERCOLOR,   DISPID_SPECTREL2_VISTYPE,        DISPID_SPECTREL2_GRIDVISIBLE,
    DISPID_SPECTREL2_SCALEXVISIBLE, DISPID_SPECTREL2_SCALEYVISIBLE,  DISPID_SPECTREL2_BORDERSTYLE,
    DISPID_SPECTREL2_SCALEFONT,     DISPID_SPECTREL2_WINDOWARRAYSIZE, DISPID_SPECTREL2_GRIDYMIN,
    DISPID_SPECTREL2_GRIDYMAX,      DISPID_SPECTREL2_WINDOWFFTTYPE,
};

// The persisted set is exactly the properties a host can set, in identifier order; the
// read-only format properties stay out.
constexpr bool PersistsEveryWritableProperty() {
  std::size_t next = 0;
  for (const PropertyDescription& p : Spectrel2Properties) {
    if (!(p.canPut || p.canPutRef)) continue;
    if (next >= std::size(kPersisted) || kPersisted[next] != p.dispid) return false;
    ++next;
  }
  return next == std::size(kPersisted);
}
static_assert(PersistsEveryWritableProperty(), "the persisted properties changed: that needs a new stream version");

// Colours are edited on the standard colour page and the font on the standard font page.
constexpr const CLSID* PageFor(PropertyKind kind) {
  switch (kind) {
    case PropertyKind::Colour: return &CLSID_StockColorPage;
    case PropertyKind::Font: return &CLSID_StockFontPage;
    default: return nullptr;
  }
}

constexpr auto BuildMap() {
  std::array<PropertyMapEntry, 2 + std::size(kPersisted)> map{};
  map[0] = {"_cx", PropertyMapKind::ExtentWidth, 0, nullptr};
  map[1] = {"_cy", PropertyMapKind::ExtentHeight, 0, nullptr};
  for (std::size_t i = 0; i < std::size(kPersisted); ++i) {
    const PropertyDescription* p = Spectrel2Property(kPersisted[i]);
    map[2 + i] = {p->name, PropertyMapKind::Dispatch, p->dispid, PageFor(p->kind)};
  }
  return map;
}

constexpr auto kMap = BuildMap();

}  // namespace

PropertyMap Spectrel2PropertyMap() { return kMap; }
