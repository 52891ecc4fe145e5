/*
 * Checks the embedded type library, read through ITypeLib and ITypeInfo, against tables written by
 * hand. The fixture loads the library for each test, and the tests then look at the library
 * itself, the dual interface, the event interface, the enumerations, the class, and registration
 * and loading from a file. Small helpers turn names, help strings and type descriptions into plain
 * text so they can be compared with the tables. Descriptions and interface pointers obtained on
 * the way are owned references, handed back to the object that supplied them or released once
 * compared. Several tests rely on the order of types and members, which other tests here
 * establish.
 */
#include "OndrelSpectrel2.h"
#include "Spectrel2TypeLibFile.h"
#include "platform/automation/TypeInfo.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

namespace {

// Takes ownership of the string and frees it after copying. A null BSTR has length 0 and becomes
// an empty string, so a failed lookup in the helpers below compares as empty text instead of
// crashing.
std::string Str(BSTR s) {
  std::string r = Utf16ToUtf8({s ? s : u"", SysStringLen(s)});
  SysFreeString(s);
  return r;
}

// With the default MEMBERID_NIL the name is that of the type itself; with a member identifier it
// is that member's name.
std::string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr), S_OK);
  return Str(name);
}

// Works as NameOf does, but asks for the help string, passing null for the name it does not need.
std::string DocOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR doc = nullptr;
  EXPECT_EQ(info->GetDocumentation(memid, nullptr, &doc, nullptr, nullptr), S_OK);
  return Str(doc);
}

// "OLE_COLOR*", "IFontDisp**", "SAFEARRAY(short)*", "VisTypeConstants": a description in IDL form,
// resolving user-defined types through the type information they belong to.
std::string Describe(ITypeInfo* owner, const TYPEDESC& d) {
  // Recursion peels off one layer at a time and adds its text on the way back. For IFontDisp** the
  // two VT_PTR layers lead to the user-defined type, giving "IFontDisp", then "IFontDisp*", then
  // "IFontDisp**".
  switch (d.vt) {
    case VT_PTR: return Describe(owner, *d.lptdesc) + "*";
    case VT_SAFEARRAY: return "SAFEARRAY(" + Describe(owner, *d.lptdesc) + ")";
    case VT_USERDEFINED: {
      ITypeInfo* ref = nullptr;
      // A reference is meaningful only to the type information that holds it, hence the owner
      // passed down. One that cannot be resolved becomes "?", which matches no table entry and so
      // fails the comparison.
      if (owner->GetRefTypeInfo(d.hreftype, &ref) != S_OK) return "?";
      std::string n = NameOf(ref);
      ref->Release();
      return n;
    }
    case VT_I2: return "short";
    case VT_I4: return "long";
    case VT_INT: return "int";
    case VT_BOOL: return "VARIANT_BOOL";
    case VT_HRESULT: return "HRESULT";
    case VT_VOID: return "void";
    // A type without a case keeps its number, so a failure message tells which it was; VT_UI4
    // would read "vt19".
    default: return "vt" + std::to_string(d.vt);
  }
}

struct ExpectedFunc {
  const char* name;
  MEMBERID memid;
  INVOKEKIND kind;
  // The text after the last space is the parameter's name and the rest its type, so a type may
  // contain spaces but a name may not.
  std::vector<std::string> params;  // "type name" in declaration order, retval included
};

// ISpectrel2 in virtual-table order, written out by hand as the independent statement of the surface.
const std::vector<ExpectedFunc>& Spectrel2Members() {
  // Built once on first use and shared by later calls. The position of an entry is its function
  // index in both views of the interface, so a member inserted or moved here shifts the slots
  // expected of those after it.
  static const std::vector<ExpectedFunc> members = [] {
    std::vector<ExpectedFunc> m = {
        {"_OnTimer", 1, INVOKE_FUNC, {}},
        {"SetFormatArray", 2, INVOKE_FUNC, {"FrequencyConstants Frequency", "ChannelsConstants nChannels"}},
        {"SendArray", 3, INVOKE_FUNC, {"SAFEARRAY(short)* InpArray"}},
    };
    // Adds the getter and, if the property is writable, the setter right after it under the same
    // identifier. BackColor gives "OLE_COLOR* pVal" and then "OLE_COLOR newVal", both with
    // identifier 10.
    auto prop = [&](const char* name, MEMBERID id, const char* type, bool put) {
      m.push_back({name, id, INVOKE_PROPERTYGET, {std::string(type) + "* pVal"}});
      if (put) m.push_back({name, id, INVOKE_PROPERTYPUT, {std::string(type) + " newVal"}});
    };
    const char* colours[] = {"BackColor", "GridColor", "ScaleColor", "TextColor", "LineColorLeft", "LineColorRight", "BorderColor"};
    // The seven colours take identifiers 10 to 16 in array order, which is why VisType goes on at
    // 17.
    for (int i = 0; i < 7; ++i) prop(colours[i], 10 + i, "OLE_COLOR", true);
    prop("VisType", 17, "VisTypeConstants", true);
    prop("GridVisible", 18, "VARIANT_BOOL", true);
    prop("ScaleXVisible", 19, "VARIANT_BOOL", true);
    prop("ScaleYVisible", 20, "VARIANT_BOOL", true);
    prop("BorderStyle", 21, "BorderTypeConstants", true);
    // Written out because the font is set by reference: prop would add INVOKE_PROPERTYPUT, not
    // INVOKE_PROPERTYPUTREF.
    m.push_back({"ScaleFont", 22, INVOKE_PROPERTYGET, {"IFontDisp** pVal"}});
    m.push_back({"ScaleFont", 22, INVOKE_PROPERTYPUTREF, {"IFontDisp* newVal"}});
    prop("ArrayFrequency", 23, "long", false);
    prop("WindowArraySize", 24, "long", true);
    prop("GridYMin", 25, "long", true);
    prop("GridYMax", 26, "long", true);
    prop("ArrayChannels", 27, "ChannelsConstants", false);
    prop("WindowFFTType", 28, "FFTWindowEnum", true);
    return m;
  }();
  return members;
}

// Holds one library reference per test, taken in SetUp and given back in TearDown. A failed load
// ends SetUp with a fatal failure, so the test body does not run.
class SurfaceTypeInfo : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(LoadSpectrel2TypeLib(&m_lib), S_OK); }
  void TearDown() override {
    // TearDown runs even after SetUp has failed, when there may be no library to release.
    if (m_lib) m_lib->Release();
  }
  // The caller owns the returned reference. A failed lookup is recorded without ending the test,
  // so callers check for null before using the result.
  ITypeInfo* OfGuid(const GUID& g) {
    ITypeInfo* info = nullptr;
    EXPECT_EQ(m_lib->GetTypeInfoOfGuid(g, &info), S_OK);
    return info;
  }
  ITypeLib* m_lib = nullptr;
};

}  // namespace

TEST_F(SurfaceTypeInfo, LibraryAttributesAndTypes) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(m_lib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OndrelSPECTREL2Lib));
  EXPECT_EQ(attr->wMajorVerNum, 2);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->lcid, 0x409u);
  m_lib->ReleaseTLibAttr(attr);
  BSTR name = nullptr, doc = nullptr;
  // Index -1 asks for the library's own name and help string; indexes from 0 up mean its types.
  ASSERT_EQ(m_lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(Str(name), "OndrelSPECTREL2Lib");
  EXPECT_EQ(Str(doc), "OndrelSpectrel 2.0 Type Library");

  struct {
    const char* name;
    TYPEKIND kind;
  } expected[] = {{"FrequencyConstants", TKIND_ENUM}, {"ChannelsConstants", TKIND_ENUM},
                  {"VisTypeConstants", TKIND_ENUM},   {"BorderTypeConstants", TKIND_ENUM},
                  {"FFTWindowEnum", TKIND_ENUM},      {"ISpectrel2", TKIND_DISPATCH},
                  {"_ISpectrel2Events", TKIND_DISPATCH}, {"Spectrel2", TKIND_COCLASS}};
  // A fatal check, as the loop indexes both the library and the table up to 7. The order matters
  // elsewhere too: the enumeration test reads types 0 to 4 by index, and the class test expects
  // index 7.
  ASSERT_EQ(m_lib->GetTypeInfoCount(), 8u);
  for (UINT i = 0; i < 8; ++i) {
    TYPEKIND kind;
    ASSERT_EQ(m_lib->GetTypeInfoType(i, &kind), S_OK);
    EXPECT_EQ(kind, expected[i].kind);
    BSTR typeName = nullptr;
    ASSERT_EQ(m_lib->GetDocumentation(static_cast<INT>(i), &typeName, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Str(typeName), expected[i].name);
  }
  ITypeInfo* none = nullptr;
  // With eight types the last valid index is 7, so 8 is the first one refused.
  EXPECT_EQ(m_lib->GetTypeInfo(8, &none), TYPE_E_ELEMENTNOTFOUND);
  // IDispatch is the base of ISpectrel2 but belongs to the standard library, so a lookup in this
  // one does not find it.
  EXPECT_EQ(m_lib->GetTypeInfoOfGuid(IID_IDispatch, &none), TYPE_E_ELEMENTNOTFOUND);
  BOOL found = FALSE;
  // The member is spelled WindowArraySize; the lower-case query shows that names match without
  // regard to case.
  EXPECT_EQ(m_lib->IsName(const_cast<LPOLESTR>(u"windowarraysize"), 0, &found), S_OK);
  EXPECT_TRUE(found);
}

TEST_F(SurfaceTypeInfo, DualInterfaceInBothViewsInVtableOrder) {
  ITypeInfo* disp = OfGuid(IID_ISpectrel2);
  ASSERT_NE(disp, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(disp->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  // Masking first lets other flags be set without failing the test, while all three named ones
  // must be present.
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE),
            TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE);
  // A getter and its setter count as two functions, so the table's 39 entries are compared one for
  // one.
  EXPECT_EQ(attr->cFuncs, Spectrel2Members().size());
  disp->ReleaseTypeAttr(attr);
  EXPECT_EQ(DocOf(disp), "ISpectrel2 Interface");

  // Its base is IDispatch, from the standard library.
  HREFTYPE baseRef = 0;
  ASSERT_EQ(disp->GetRefTypeOfImplType(0, &baseRef), S_OK);
  ITypeInfo* base = nullptr;
  ASSERT_EQ(disp->GetRefTypeInfo(baseRef, &base), S_OK);
  ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IDispatch));
  // The seven slots are IUnknown's three methods and IDispatch's four.
  EXPECT_EQ(attr->cbSizeVft, 7 * sizeof(void*));
  base->ReleaseTypeAttr(attr);
  base->Release();

  HREFTYPE ifaceRef = 0;
  // For a dual interface, index -1 is the agreed way to get from the dispatch view to the vtable
  // view of the same interface. Both carry the same GUID, so a lookup by GUID could not tell them
  // apart.
  ASSERT_EQ(disp->GetRefTypeOfImplType(static_cast<UINT>(-1), &ifaceRef), S_OK);
  ITypeInfo* iface = nullptr;
  ASSERT_EQ(disp->GetRefTypeInfo(ifaceRef, &iface), S_OK);
  ASSERT_EQ(iface->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_ISpectrel2));
  // The inherited seven slots count as well: 7 + 39 members make 46 pointers.
  EXPECT_EQ(attr->cbSizeVft, (7 + Spectrel2Members().size()) * sizeof(void*));
  iface->ReleaseTypeAttr(attr);

  for (std::size_t i = 0; i < Spectrel2Members().size(); ++i) {
    const ExpectedFunc& want = Spectrel2Members()[i];
    SCOPED_TRACE(want.name);
    // The interface view: status return, every parameter, slots after IDispatch's seven.
    FUNCDESC* f = nullptr;
    ASSERT_EQ(iface->GetFuncDesc(static_cast<UINT>(i), &f), S_OK);
    EXPECT_EQ(f->memid, want.memid);
    EXPECT_EQ(f->invkind, want.kind);
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
    // The offset is in bytes. Entry 4, the BackColor setter, sits in slot 11, which is offset 88
    // with 8-byte pointers.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + i) * sizeof(void*)));
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    // Fatal, because the parameter loop below indexes want.params by this count.
    ASSERT_EQ(static_cast<std::size_t>(f->cParams), want.params.size());
    // One place for the member's name and one for each parameter, so GetNames has room for all of
    // them.
    std::vector<BSTR> names(1 + f->cParams);
    UINT got = 0;
    ASSERT_EQ(iface->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &got), S_OK);
    EXPECT_EQ(Str(names[0]), want.name);
    // Str frees the first name; the rest are not compared here but still belong to the caller.
    for (UINT n = 1; n < got; ++n) SysFreeString(names[n]);
    for (SHORT p = 0; p < f->cParams; ++p) {
      std::string described = Describe(iface, f->lprgelemdescParam[p].tdesc);
      bool retval = f->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FRETVAL;
      // A getter has the value pointer as its single parameter, so this can be asked of each
      // parameter: true for getters, false for methods and setters.
      EXPECT_EQ(retval, want.kind == INVOKE_PROPERTYGET);
      // Cuts at the last space to drop the name: "SAFEARRAY(short)* InpArray" leaves
      // "SAFEARRAY(short)*".
      EXPECT_EQ(described, want.params[p].substr(0, want.params[p].rfind(' ')));
    }
    iface->ReleaseFuncDesc(f);
    // Getter and setter share an identifier and so one help string, such as "property BackColor".
    std::string help = (want.kind == INVOKE_FUNC ? "method " : "property ") + std::string(want.name);
    EXPECT_EQ(DocOf(iface, want.memid), help);

    // The dispatch view: the same member, its value as the return type.
    ASSERT_EQ(disp->GetFuncDesc(static_cast<UINT>(i), &f), S_OK);
    EXPECT_EQ(f->memid, want.memid);
    EXPECT_EQ(f->invkind, want.kind);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    if (want.kind == INVOKE_PROPERTYGET) {
      EXPECT_EQ(f->cParams, 0);
      std::string type = want.params[0].substr(0, want.params[0].rfind(' '));
      // This view returns the value directly, where the vtable view writes it through a pointer.
      // GridYMin returns "long" here, and adding "*" matches the "long*" of the table.
      EXPECT_EQ(Describe(disp, f->elemdescFunc.tdesc) + "*", type);
    } else {
      // Methods and setters have no value to return, and the HRESULT of the vtable view does not
      // appear in this one.
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_VOID);
      EXPECT_EQ(static_cast<std::size_t>(f->cParams), want.params.size());
    }
    disp->ReleaseFuncDesc(f);
  }
  // The parameter names a container shows.
  BSTR names[3] = {};
  UINT got = 0;
  ASSERT_EQ(iface->GetNames(2, names, 3, &got), S_OK);
  ASSERT_EQ(got, 3u);
  EXPECT_EQ(Str(names[0]), "SetFormatArray");
  EXPECT_EQ(Str(names[1]), "Frequency");
  EXPECT_EQ(Str(names[2]), "nChannels");
  // The alias OLE_COLOR stands for an unsigned 32-bit value; the font is the standard font's
  // dispatch interface.
  FUNCDESC* f = nullptr;
  // The three methods take indexes 0 to 2 and the BackColor getter 3, so the setter is 4.
  ASSERT_EQ(iface->GetFuncDesc(4, &f), S_OK);  // put_BackColor
  ITypeInfo* colour = nullptr;
  // The colour is passed by value, so the parameter's own description holds the reference to the
  // alias.
  ASSERT_EQ(iface->GetRefTypeInfo(f->lprgelemdescParam[0].tdesc.hreftype, &colour), S_OK);
  ASSERT_EQ(colour->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_ALIAS);
  EXPECT_EQ(attr->tdescAlias.vt, VT_UI4);
  colour->ReleaseTypeAttr(attr);
  colour->Release();
  // Three methods and twelve get/put pairs fill indexes 0 to 26; the ScaleFont getter is 27 and
  // its setter 28.
  ASSERT_EQ(iface->GetFuncDesc(28, &f), S_OK);  // putref_ScaleFont
  ITypeInfo* font = nullptr;
  // The parameter is IFontDisp*, so the reference lies one pointer level down, behind lptdesc.
  ASSERT_EQ(iface->GetRefTypeInfo(f->lprgelemdescParam[0].tdesc.lptdesc->hreftype, &font), S_OK);
  ASSERT_EQ(font->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IFontDisp));
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  font->ReleaseTypeAttr(attr);
  font->Release();
  iface->Release();
  disp->Release();
}

TEST_F(SurfaceTypeInfo, EventInterface) {
  ITypeInfo* events = OfGuid(DIID__ISpectrel2Events);
  ASSERT_NE(events, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->wTypeFlags & TYPEFLAG_FDUAL, 0);
  // Fatal, since the loop below reads five functions.
  ASSERT_EQ(attr->cFuncs, 5);
  events->ReleaseTypeAttr(attr);
  EXPECT_EQ(NameOf(events), "_ISpectrel2Events");
  EXPECT_EQ(DocOf(events), "_ISpectrel2Events Interface");
  // The three events that share this list carry X and Y as int but XValue and YValue as long, and
  // Describe keeps the two apart.
  const std::vector<std::string> pointer = {"int X", "int Y", "long XValue", "long YValue"};
  struct {
    const char* name;
    std::vector<std::string> params;
  } expected[] = {{"MouseMove", pointer}, {"MouseUp", pointer}, {"MouseDown", pointer},
                  {"MouseClick", {"int X", "int Y"}}, {"MouseDblClick", {}}};
  for (UINT i = 0; i < 5; ++i) {
    SCOPED_TRACE(expected[i].name);
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    EXPECT_EQ(f->memid, static_cast<MEMBERID>(i + 1));
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_VOID);
    ASSERT_EQ(static_cast<std::size_t>(f->cParams), expected[i].params.size());
    std::vector<BSTR> names(1 + f->cParams);
    UINT got = 0;
    ASSERT_EQ(events->GetNames(f->memid, names.data(), static_cast<UINT>(names.size()), &got), S_OK);
    // Fatal, because names[p + 1] is read for each parameter below and must have been filled in.
    ASSERT_EQ(got, names.size());
    EXPECT_EQ(Str(names[0]), expected[i].name);
    for (SHORT p = 0; p < f->cParams; ++p)
      EXPECT_EQ(Describe(events, f->lprgelemdescParam[p].tdesc) + " " + Str(names[p + 1]), expected[i].params[p]);
    events->ReleaseFuncDesc(f);
  }
  MEMBERID id = 0;
  // Event names are also matched without regard to case: "mouseclick" finds MouseClick, the fourth
  // event.
  LPOLESTR name[] = {const_cast<LPOLESTR>(u"mouseclick")};
  EXPECT_EQ(events->GetIDsOfNames(name, 1, &id), S_OK);
  EXPECT_EQ(id, 4);
  events->Release();
}

TEST_F(SurfaceTypeInfo, EnumerationsAndTheirValues) {
  struct Enum {
    const char* name;
    std::vector<std::pair<const char*, LONG>> members;
  } enums[] = {
      {"FrequencyConstants", {{"FQ_96_KHZ", 96000}, {"FQ_88_KHZ", 88200}, {"FQ_48_KHZ", 48000}, {"FQ_44_KHZ", 44100},
                              {"FQ_32_KHZ", 32000}, {"FQ_24_KHZ", 24000}, {"FQ_22_KHZ", 22050}, {"FQ_16_KHZ", 16000},
                              {"FQ_12_KHZ", 12000}, {"FQ_11_KHZ", 11025}, {"FQ_8_KHZ", 8000}, {"FQ_6_KHZ", 6000}}},
      {"ChannelsConstants", {{"MONO", 1}, {"STEREO", 2}}},
      {"VisTypeConstants", {{"vtAnalog", 0}, {"vtFFTLinear", 1}, {"vtFFTNormal", 2}, {"vtFFTFire", 3},
                            {"vtFFTGlass", 4}, {"vtFFTKryptonite", 5}}},
      {"BorderTypeConstants", {{"bNone", 0}, {"bSingle", 1}, {"bLowered", 2}, {"bRaised", 3}}},
      {"FFTWindowEnum", {{"fftWindowNone", 0}, {"fftWindowWelch", 1}, {"fftWindowBartlett", 2},
                         {"fftWindowHanning", 3}, {"fftWindowHamming", 4}}},
  };
  // The enumerations are the library's first five types, in the order of this table.
  for (UINT t = 0; t < 5; ++t) {
    SCOPED_TRACE(enums[t].name);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(m_lib->GetTypeInfo(t, &info), S_OK);
    EXPECT_EQ(NameOf(info), enums[t].name);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // A fatal check for an equal count: an extra constant in the library would otherwise go
    // unnoticed, as the loop visits those in the table.
    ASSERT_EQ(attr->cVars, enums[t].members.size());
    info->ReleaseTypeAttr(attr);
    for (UINT v = 0; v < enums[t].members.size(); ++v) {
      VARDESC* var = nullptr;
      ASSERT_EQ(info->GetVarDesc(v, &var), S_OK);
      EXPECT_EQ(var->varkind, VAR_CONST);
      // The type tag is checked fatally before lVal is read, as the tag says which member of the
      // VARIANT is valid.
      ASSERT_EQ(var->lpvarValue->vt, VT_I4);
      EXPECT_EQ(var->lpvarValue->lVal, enums[t].members[v].second);
      EXPECT_EQ(NameOf(info, var->memid), enums[t].members[v].first);
      info->ReleaseVarDesc(var);
    }
    info->Release();
  }
  // The public header's enumerators carry the same values.
  EXPECT_EQ(FQ_88_KHZ, 88200);
  EXPECT_EQ(vtFFTKryptonite, 5);
  EXPECT_EQ(fftWindowHamming, 4);
}

TEST_F(SurfaceTypeInfo, ClassNamesItsDefaultAndSourceInterfaces) {
  ITypeInfo* coclass = OfGuid(CLSID_Spectrel2);
  ASSERT_NE(coclass, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
  ASSERT_EQ(attr->cImplTypes, 2);
  coclass->ReleaseTypeAttr(attr);
  EXPECT_EQ(NameOf(coclass), "Spectrel2");
  EXPECT_EQ(DocOf(coclass), "Spectrel2 Class");
  struct {
    INT flags;
    const GUID* iid;
  } expected[] = {{IMPLTYPEFLAG_FDEFAULT, &IID_ISpectrel2},
                  {IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, &DIID__ISpectrel2Events}};
  for (UINT i = 0; i < 2; ++i) {
    INT flags = 0;
    ASSERT_EQ(coclass->GetImplTypeFlags(i, &flags), S_OK);
    // Compared whole, not masked, so a further flag on either interface would fail. Each is a
    // default: one for calls into the object, the other for the events it sends out.
    EXPECT_EQ(flags, expected[i].flags);
    HREFTYPE ref = 0;
    ASSERT_EQ(coclass->GetRefTypeOfImplType(i, &ref), S_OK);
    ITypeInfo* impl = nullptr;
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &impl), S_OK);
    ASSERT_EQ(impl->GetTypeAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, *expected[i].iid));
    impl->ReleaseTypeAttr(attr);
    impl->Release();
  }
  INT flags = 0;
  // The class lists two interfaces, at 0 and 1, so 2 is out of range.
  EXPECT_EQ(coclass->GetImplTypeFlags(2, &flags), TYPE_E_ELEMENTNOTFOUND);
  ITypeLib* owner = nullptr;
  UINT index = 0;
  ASSERT_EQ(coclass->GetContainingTypeLib(&owner, &index), S_OK);
  // The class leads back to the very library object it was taken from, and the call adds a
  // reference that is released below.
  EXPECT_EQ(owner, m_lib);
  EXPECT_EQ(index, 7u);
  owner->Release();
  coclass->Release();
}

TEST_F(SurfaceTypeInfo, RegisteredLibraryIsFoundByGuidAndVersion) {
  ASSERT_EQ(RegisterTypeLib(m_lib, u"/modules/OndrelSpectrel2.so", nullptr), S_OK);
  ITypeLib* found = nullptr;
  ASSERT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, &found), S_OK);
  // The lookup returns the registered object itself, not a second copy read from the path.
  EXPECT_EQ(found, m_lib);
  found->Release();
  // A registered 2.0 does not satisfy a request for a higher minor version, nor, on the next line,
  // for another major version.
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 1, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 3, 0, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(UnRegisterTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, SYS_WIN64), S_OK);
  EXPECT_EQ(LoadRegTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, &found), TYPE_E_LIBNOTREGISTERED);
  // The entry went with the first call, so a second removal has nothing to find.
  EXPECT_EQ(UnRegisterTypeLib(LIBID_OndrelSPECTREL2Lib, 2, 0, 0x409, SYS_WIN64), TYPE_E_LIBNOTREGISTERED);
  // A library is also read from a file; a missing or foreign file is refused.
  std::string path = ::testing::TempDir() + "OndrelSpectrel2-test.tlb";
  {
    // The inner block closes the file before it is loaded, so that buffered bytes have reached the
    // disk.
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(Spectrel2TypeLibBytes().data(), 1, Spectrel2TypeLibBytes().size(), f);
    std::fclose(f);
  }
  std::u16string widePath = Utf8ToUtf16(path);
  ASSERT_EQ(LoadTypeLib(widePath.c_str(), &found), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(found->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, LIBID_OndrelSPECTREL2Lib));
  found->ReleaseTLibAttr(attr);
  found->Release();
  std::remove(path.c_str());
  // The file is gone by now. found still holds the pointer released above, so the null check after
  // this shows that a failed load clears the output.
  EXPECT_EQ(LoadTypeLib(widePath.c_str(), &found), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(found, nullptr);
  // The standard library is always there.
  ASSERT_EQ(LoadTypeLib(u"stdole2.tlb", &found), S_OK);
  ITypeInfo* fontDisp = nullptr;
  EXPECT_EQ(found->GetTypeInfoOfGuid(IID_IFontDisp, &fontDisp), S_OK);
  fontDisp->Release();
  found->Release();
}
