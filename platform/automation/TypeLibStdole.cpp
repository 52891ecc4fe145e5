// The standard OLE library, built in: the few types other libraries import from it.
#include "platform/automation/TypeLibObjects.h"

#include "platform/automation/FontDisp.h"

namespace ondrel::typelib {

namespace {

TypeLib* BuildStdole() {
  auto* lib = new TypeLib;
  lib->attr.guid = LIBID_stdole;
  lib->attr.wMajorVerNum = 2;
  lib->attr.wMinorVerNum = 0;
  lib->attr.lcid = 0;
  lib->attr.syskind = HostSysKind;
  lib->name = u"stdole";
  lib->doc = u"OLE Automation";
  lib->hasDoc = true;
  auto add = [&](TYPEKIND kind, std::u16string name, const GUID& guid, WORD flags, WORD slots) -> TypeInfo& {
    auto t = std::make_unique<TypeInfo>(lib, static_cast<UINT>(lib->types.size()));
    InitAttr(t->attr, kind, guid, flags, lib->attr);
    t->name = std::move(name);
    t->attr.cbSizeVft = static_cast<WORD>(slots * PointerSize);
    lib->types.push_back(std::move(t));
    return *lib->types.back();
  };
  // IUnknown's and IDispatch's own members are not described; only their table sizes matter to
  // the interfaces that derive from them.
  add(TKIND_INTERFACE, u"IUnknown", IID_IUnknown, TYPEFLAG_FHIDDEN, 3);
  TypeInfo& dispatch = add(TKIND_INTERFACE, u"IDispatch", IID_IDispatch, TYPEFLAG_FHIDDEN, 7);
  dispatch.impls.push_back({0, 0});
  TypeInfo& font = add(TKIND_DISPATCH, u"IFontDisp", IID_IFontDisp, TYPEFLAG_FDISPATCHABLE, 7);
  font.impls.push_back({1, 0});
  TypeInfo& colour = add(TKIND_ALIAS, u"OLE_COLOR", GUID{0x66504301, 0xBE0F, 0x101A, {0x8B, 0xBB, 0x00, 0xAA, 0x00, 0x30, 0x0C, 0xAB}}, 0, 0);
  colour.attr.tdescAlias.vt = VT_UI4;
  colour.attr.cbSizeInstance = 4;
  for (auto& t : lib->types) {
    t->hasDoc = false;
    t->Fixup();
  }
  lib->interfaceViews.resize(lib->types.size());
  return lib;
}

}  // namespace

ITypeLib* StandardTypeLib() {
  // Lives as long as the process.
  static TypeLib* lib = BuildStdole();
  return lib;
}

}  // namespace ondrel::typelib
