#include "component/Spectrel2PropertyMap.h"

#include <array>

#include "platform/ole/PropertyPages.h"

namespace {

// The persisted properties in stream order. Documents already saved bind this order and this
// set: a property added to the interface joins the stream only with a new stream version.
//
// ScaleFont, saved before the first render pass has made a scale font, is what its getter reads
// then: the description of the default scale font that pass will make ("Small Fonts", 7 points,
// weight 400, ANSI). So every stream carries a font record, and a control loaded from one saved
// that early draws its labels with a font object of that description, pixel for pixel as it
// would with its own default font; the same stream is saved again. A null font record comes
// only from other software, and leaves the loading control's font as it is.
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
