// The property and event tables that the control, persistence and hosts read agree with the type
// library a container reads and with what dispatch answers; the record's fields are each one
// property's.
#include "FakeSpectrel2.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct LibraryProperty {
  std::string name;
  bool get = false, put = false, putRef = false;
  TYPEDESC type{};  // of the getter's value
};

std::string NameOf(ITypeInfo* info, MEMBERID memid = MEMBERID_NIL) {
  BSTR name = nullptr;
  EXPECT_EQ(info->GetDocumentation(memid, &name, nullptr, nullptr, nullptr), S_OK);
  std::string text = Utf16ToUtf8({name ? name : u"", SysStringLen(name)});
  SysFreeString(name);
  return text;
}

class PropertyTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadSpectrel2TypeLib(&m_lib), S_OK);
    ASSERT_EQ(m_lib->GetTypeInfoOfGuid(IID_ISpectrel2, &m_info), S_OK);
  }
  void TearDown() override {
    if (m_info) m_info->Release();
    if (m_lib) m_lib->Release();
  }

  // The properties of ISpectrel2 as its type information describes them, by identifier.
  std::map<DISPID, LibraryProperty> FromTypeLibrary() {
    std::map<DISPID, LibraryProperty> found;
    TYPEATTR* attr = nullptr;
    EXPECT_EQ(m_info->GetTypeAttr(&attr), S_OK);
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* f = nullptr;
      EXPECT_EQ(m_info->GetFuncDesc(i, &f), S_OK);
      if (f->invkind != INVOKE_FUNC) {
        LibraryProperty& p = found[f->memid];
        p.name = NameOf(m_info, f->memid);
        p.get |= f->invkind == INVOKE_PROPERTYGET;
        p.put |= f->invkind == INVOKE_PROPERTYPUT;
        p.putRef |= f->invkind == INVOKE_PROPERTYPUTREF;
        if (f->invkind == INVOKE_PROPERTYGET) p.type = f->elemdescFunc.tdesc;
      }
      m_info->ReleaseFuncDesc(f);
    }
    m_info->ReleaseTypeAttr(attr);
    return found;
  }

  ITypeLib* m_lib = nullptr;
  ITypeInfo* m_info = nullptr;  // the dispatch view, whose getters answer their value
};

}  // namespace

TEST_F(PropertyTable, ListsEveryPropertyOfTheTypeLibraryInIdentifierOrderWithItsKindsAndType) {
  const std::map<DISPID, LibraryProperty> library = FromTypeLibrary();
  ASSERT_EQ(std::size(Spectrel2Properties), library.size());
  auto described = library.begin();
  for (const PropertyDescription& p : Spectrel2Properties) {
    SCOPED_TRACE(p.name);
    const auto& [dispid, expected] = *described++;
    EXPECT_EQ(p.dispid, dispid);
    EXPECT_EQ(p.name, expected.name);
    EXPECT_EQ(p.canGet, expected.get);
    EXPECT_EQ(p.canPut, expected.put);
    EXPECT_EQ(p.canPutRef, expected.putRef);

    // The kind follows the declared type: the stdole colour alias, the boolean, a plain integer,
    // one of the library's enumerations (whose members the table repeats in order), the font.
    const bool pointer = expected.type.vt == VT_PTR;
    const TYPEDESC& value = pointer ? *expected.type.lptdesc : expected.type;
    std::string typeName;
    TYPEKIND typeKind = TKIND_ALIAS;
    ITypeInfo* ref = nullptr;
    if (value.vt == VT_USERDEFINED) {
      ASSERT_EQ(m_info->GetRefTypeInfo(value.hreftype, &ref), S_OK);
      typeName = NameOf(ref);
      TYPEATTR* attr = nullptr;
      ASSERT_EQ(ref->GetTypeAttr(&attr), S_OK);
      typeKind = attr->typekind;
      if (typeKind == TKIND_ENUM) {
        ASSERT_EQ(p.enumerators.size(), attr->cVars);
        for (UINT v = 0; v < attr->cVars; ++v) {
          VARDESC* var = nullptr;
          ASSERT_EQ(ref->GetVarDesc(v, &var), S_OK);
          EXPECT_EQ(p.enumerators[v].name, NameOf(ref, var->memid));
          EXPECT_EQ(p.enumerators[v].value, var->lpvarValue->lVal);
          ref->ReleaseVarDesc(var);
        }
      }
      ref->ReleaseTypeAttr(attr);
      ref->Release();
    }
    switch (p.kind) {
      case PropertyKind::Colour: EXPECT_EQ(typeName, "OLE_COLOR"); break;
      case PropertyKind::Boolean: EXPECT_EQ(value.vt, VT_BOOL); break;
      case PropertyKind::Integer: EXPECT_EQ(value.vt, VT_I4); break;
      case PropertyKind::Enumeration: EXPECT_EQ(typeKind, TKIND_ENUM); break;
      case PropertyKind::Font: EXPECT_EQ(typeName, "IFontDisp"); break;
    }
    EXPECT_EQ(pointer, p.kind == PropertyKind::Font);
    if (p.kind != PropertyKind::Enumeration) {
      EXPECT_TRUE(p.enumerators.empty());
    }
  }
}

// What persistence writes is what a dispatch get answers; the table says it beforehand.
TEST_F(PropertyTable, NamesTheVariantTypeEachGetAnswersThroughDispatch) {
  FakeSpectrel2 object;
  ASSERT_EQ(object.Init(m_lib), S_OK);
  FakeFont font;
  object.font = &font;
  for (const PropertyDescription& p : Spectrel2Properties) {
    SCOPED_TRACE(p.name);
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    Variant result;
    ASSERT_EQ(object.Invoke(p.dispid, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr), S_OK);
    EXPECT_EQ(result.vt, p.variantType);
  }
  EXPECT_EQ(font.refs, 1u);
}

// Each value the control keeps has one place in the record: a colour in a colour field, every
// other scalar in a 32-bit field, the font in none; no two properties share a field.
TEST(PropertyRecordTable, EveryScalarPropertyHasAFieldOfItsOwnAndTheFontNone) {
  for (const PropertyDescription& p : Spectrel2Properties) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(p.colour != nullptr, p.kind == PropertyKind::Colour);
    EXPECT_EQ(p.value != nullptr, p.kind != PropertyKind::Colour && p.kind != PropertyKind::Font);
    for (const PropertyDescription& other : Spectrel2Properties) {
      if (&other == &p) continue;
      if (p.colour) {
        EXPECT_NE(p.colour, other.colour) << other.name;
      }
      if (p.value) {
        EXPECT_NE(p.value, other.value) << other.name;
      }
    }
  }
  // A record of a new object holds the defaults, read where the table says.
  const Spectrel2PropertyRecord fresh;
  EXPECT_EQ(fresh.*Spectrel2Property(DISPID_SPECTREL2_LINECOLORRIGHT)->colour, Spectrel2Defaults::LineColorRight);
  EXPECT_EQ(fresh.*Spectrel2Property(DISPID_SPECTREL2_GRIDVISIBLE)->value, 1);
  EXPECT_EQ(fresh.*Spectrel2Property(DISPID_SPECTREL2_WINDOWARRAYSIZE)->value, 1024);
}

// What a put does: a read-only property has no change; the analysis size makes new buffers, the
// display mode may reset them, the window function changes nothing shown, and every other put
// redraws.
TEST(PropertyRecordTable, SaysWhatEachPutDoes) {
  for (const PropertyDescription& p : Spectrel2Properties) {
    SCOPED_TRACE(p.name);
    PropertyChange expected = PropertyChange::Redraw;
    if (!p.canPut && !p.canPutRef) expected = PropertyChange::None;
    if (p.dispid == DISPID_SPECTREL2_WINDOWARRAYSIZE) expected = PropertyChange::Reallocate;
    if (p.dispid == DISPID_SPECTREL2_VISTYPE) expected = PropertyChange::ResetBuffers;
    if (p.dispid == DISPID_SPECTREL2_WINDOWFFTTYPE) expected = PropertyChange::None;
    EXPECT_EQ(p.change, expected);
  }
}

// The events hosts read by name are those of the type library, with their argument counts.
TEST_F(PropertyTable, ListsEveryEventOfTheTypeLibraryWithItsArguments) {
  ITypeInfo* events = nullptr;
  ASSERT_EQ(m_lib->GetTypeInfoOfGuid(DIID__ISpectrel2Events, &events), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(events->GetTypeAttr(&attr), S_OK);
  ASSERT_EQ(std::size(Spectrel2Events), attr->cFuncs);
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(events->GetFuncDesc(i, &f), S_OK);
    const EventDescription* e = FindEvent(Spectrel2Events, f->memid);
    ASSERT_NE(e, nullptr) << f->memid;
    EXPECT_EQ(e->name, NameOf(events, f->memid));
    EXPECT_EQ(e->argumentCount, static_cast<UINT>(f->cParams)) << e->name;
    events->ReleaseFuncDesc(f);
  }
  events->ReleaseTypeAttr(attr);
  events->Release();
  EXPECT_EQ(FindEvent(Spectrel2Events, 99), nullptr);
}
