// The standard OLE library, built in: the few types other libraries import from it, and the font
// interface, whose description drives the standard font object's dispatch.
#include "platform/automation/TypeLibObjects.h"

#include "platform/automation/Font.h"

namespace ondrel::typelib {

namespace {

// The font interface's automation properties in its virtual table's order after IUnknown's three
// members, each as a get and then a put. Its eight further members (the handle, cloning, metrics)
// take no automation types and stay undescribed.
struct FontProperty {
  const char16_t* name;
  MEMBERID id;
  VARTYPE vt;  // VT_USERDEFINED: the 32-bit boolean
};
constexpr FontProperty kFontProperties[] = {
    {u"Name", DISPID_FONT_NAME, VT_BSTR},
    {u"Size", DISPID_FONT_SIZE, VT_CY},
    {u"Bold", DISPID_FONT_BOLD, VT_USERDEFINED},
    {u"Italic", DISPID_FONT_ITALIC, VT_USERDEFINED},
    {u"Underline", DISPID_FONT_UNDER, VT_USERDEFINED},
    {u"Strikethrough", DISPID_FONT_STRIKE, VT_USERDEFINED},
    {u"Weight", DISPID_FONT_WEIGHT, VT_I2},
    {u"Charset", DISPID_FONT_CHARSET, VT_I2},
};
constexpr WORD FontTableSlots = 3 + 2 * std::size(kFontProperties) + 8;

FuncModel Accessor(TypeInfo& owner, const FontProperty& property, HREFTYPE boolean, bool get, WORD slot) {
  TYPEDESC value{};
  value.vt = property.vt;
  if (property.vt == VT_USERDEFINED) value.hreftype = boolean;
  FuncModel f;
  f.desc.memid = property.id;
  f.desc.invkind = get ? INVOKE_PROPERTYGET : INVOKE_PROPERTYPUT;
  f.desc.funckind = FUNC_PUREVIRTUAL;
  f.desc.callconv = CC_STDCALL;
  f.desc.oVft = static_cast<SHORT>(slot * PointerSize);
  f.desc.elemdescFunc.tdesc.vt = VT_HRESULT;
  f.name = property.name;
  ELEMDESC param{};
  if (get) {
    owner.nested.push_back(value);
    param.tdesc.vt = VT_PTR;
    param.tdesc.lptdesc = &owner.nested.back();
    param.paramdesc.wParamFlags = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
  } else {
    param.tdesc = value;
    param.paramdesc.wParamFlags = PARAMFLAG_FIN;
  }
  f.params.push_back(param);
  f.paramNames.push_back(get ? u"pVal" : u"newVal");
  return f;
}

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
  // A 32-bit boolean, TRUE being 1: automation passes it as a VARIANT_BOOL.
  const HREFTYPE boolean = static_cast<HREFTYPE>(lib->types.size());
  TypeInfo& wide = add(TKIND_ALIAS, u"BOOL", GUID_NULL, 0, 0);
  wide.attr.tdescAlias.vt = VT_I4;
  wide.attr.cbSizeInstance = 4;
  TypeInfo& ifont = add(TKIND_INTERFACE, u"IFont", IID_IFont, TYPEFLAG_FHIDDEN, FontTableSlots);
  ifont.impls.push_back({0, 0});
  WORD slot = 3;
  for (const FontProperty& property : kFontProperties) {
    ifont.funcs.push_back(Accessor(ifont, property, boolean, true, slot++));
    ifont.funcs.push_back(Accessor(ifont, property, boolean, false, slot++));
  }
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
