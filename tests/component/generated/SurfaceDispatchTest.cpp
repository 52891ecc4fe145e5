/*
 * Drives the control's late-bound surface through IDispatch and checks which member of the fake
 * each request reaches, with which values, and what comes back. The fixture loads the type library
 * and lets the fake build its dispatch table from it; a test then packs arguments with Raw and
 * Call, Invoke converts them and calls the fake, and the fake's call log is compared with the
 * expected text. That log grows until it is cleared, so tests empty it before counting calls.
 * Refusals are checked by their status, the reported argument index and an empty log. The last
 * tests build dispatch tables directly, to check which descriptions are accepted.
 */
#include "FakeSpectrel2.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The starting values mark what Invoke did not write: an argErr still at 0xFFFF means that no
// argument was blamed. The result is a Variant, so what it holds is released when the Outcome goes
// out of scope.
struct Outcome {
  HRESULT hr = E_UNEXPECTED;
  Variant result;
  UINT argErr = 0xFFFF;
  EXCEPINFO excep{};
};

// Calls the way late-bound hosts do: arguments given in declaration order travel reversed, and a
// put names its value DISPID_PROPERTYPUT.
Outcome Call(IDispatch* target, DISPID id, WORD flags, std::vector<VARIANT> args) {
  // The vector is this function's own copy, so the caller's order is kept. Given {44100, 2}, the
  // array becomes {2, 44100}, and index 0 is the last declared argument.
  std::reverse(args.begin(), args.end());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  // A put without arguments has nothing to name, so it goes out with no named argument and tests
  // the count check instead.
  if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) && !args.empty()) {
    params.rgdispidNamedArgs = &putId;
    params.cNamedArgs = 1;
  }
  Outcome out;
  out.hr = target->Invoke(id, GUID_NULL, 0x409, flags, &params, &out.result, &out.excep, &out.argErr);
  // The caller of Invoke owns these strings, and freeing a null one does nothing. The returned
  // Outcome still carries the old pointers, so only the plain numbers in excep, such as scode, may
  // be read from it.
  SysFreeString(out.excep.bstrSource);
  SysFreeString(out.excep.bstrDescription);
  SysFreeString(out.excep.bstrHelpFile);
  return out;
}

// Starts from an identifier that no test expects, so a lookup that writes nothing shows up in the
// comparison that follows. A failed lookup is reported and the test carries on.
DISPID IdOf(IDispatch* target, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 12345;
  EXPECT_EQ(target->GetIDsOfNames(GUID_NULL, names, 1, 0x409, &id), S_OK) << Utf16ToUtf8(name);
  return id;
}

// Fills the whole 64-bit slot of the union, so the narrower members read its low bits and pointer
// types given 0 hold null. The plain VARIANT owns nothing: a pointer put into it afterwards is
// lent and must outlive the call.
VARIANT Raw(VARTYPE vt, LONGLONG bits) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = bits;
  return v;
}

class SurfaceDispatch : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body but not TearDown, which is why the library pointer
  // is checked for null there.
  void SetUp() override {
    ASSERT_EQ(LoadSpectrel2TypeLib(&m_lib), S_OK);
    ASSERT_EQ(m_object.Init(m_lib), S_OK);
  }
  // The fake and its dispatch table are members of the fixture, so they are destroyed after the
  // library reference has been released.
  void TearDown() override {
    if (m_lib) m_lib->Release();
  }
  ITypeLib* m_lib = nullptr;
  FakeSpectrel2 m_object;
  // Handing out the base interface keeps the tests to what a late-bound host can call.
  IDispatch* Target() { return &m_object; }
};

// One expected exchange: the request, the exact text the fake must log, and the type and bits of
// the answer. Puts and methods expect VT_EMPTY, and their resultBits are not looked at.
struct MemberCase {
  const char16_t* name;
  DISPID id;
  WORD flags;
  std::vector<VARIANT> args;
  std::string call;
  VARTYPE resultType;  // VT_EMPTY: no value
  LONGLONG resultBits;
};

}  // namespace

// Every member, reached by name and by identifier, makes exactly its call with the declared
// values, and getters answer with the declared automation type.
TEST_F(SurfaceDispatch, EveryMemberIsReachedByNameAndIdentifier) {
  // The top bit is set, so a colour answered as a signed number would be told apart by its type,
  // VT_UI4 against VT_I4.
  m_object.colour = 0x8000000F;
  m_object.number = 3;
  m_object.flag = VARIANT_TRUE;
  const std::vector<MemberCase> cases = {
      {u"_OnTimer", 1, DISPATCH_METHOD, {}, "_OnTimer()", VT_EMPTY, 0},
      {u"SetFormatArray", 2, DISPATCH_METHOD, {Raw(VT_I4, 22050), Raw(VT_I4, 1)}, "SetFormatArray(22050,1)", VT_EMPTY, 0},
  };
  std::vector<MemberCase> all = cases;
  const char16_t* colours[] = {u"BackColor", u"GridColor", u"ScaleColor", u"TextColor",
                               u"LineColorLeft", u"LineColorRight", u"BorderColor"};
  // The colours have consecutive identifiers in the order of the array, from BackColor at 10 to
  // BorderColor at 16.
  for (int i = 0; i < 7; ++i) {
    std::string n = Utf16ToUtf8(colours[i]);
    all.push_back({colours[i], 10 + i, DISPATCH_PROPERTYGET, {}, "get_" + n, VT_UI4, 0x8000000F});
    all.push_back({colours[i], 10 + i, DISPATCH_PROPERTYPUT, {Raw(VT_UI4, 0x707070)},
                   "put_" + n + "(7368816)", VT_EMPTY, 0});
  }
  struct Prop {
    const char16_t* name;
    DISPID id;
    bool boolean;
    bool readOnly;
  } props[] = {{u"VisType", 17, false, false},       {u"GridVisible", 18, true, false},
               {u"ScaleXVisible", 19, true, false},  {u"ScaleYVisible", 20, true, false},
               {u"BorderStyle", 21, false, false},   {u"ArrayFrequency", 23, false, true},
               {u"WindowArraySize", 24, false, false}, {u"GridYMin", 25, false, false},
               {u"GridYMax", 26, false, false},      {u"ArrayChannels", 27, false, true},
               {u"WindowFFTType", 28, false, false}};
  // Enumerations are declared types of their own but travel as VT_I4, so they share the rows of
  // the plain integers: a get answers the 3 set above and a put sends 5.
  for (const auto& p : props) {
    std::string n = Utf16ToUtf8(p.name);
    if (p.boolean) {
      all.push_back({p.name, p.id, DISPATCH_PROPERTYGET, {}, "get_" + n, VT_BOOL,
                     static_cast<LONGLONG>(static_cast<USHORT>(VARIANT_TRUE))});
      all.push_back({p.name, p.id, DISPATCH_PROPERTYPUT, {Raw(VT_BOOL, 0)}, "put_" + n + "(0)", VT_EMPTY, 0});
    } else {
      all.push_back({p.name, p.id, DISPATCH_PROPERTYGET, {}, "get_" + n, VT_I4, 3});
      // Read-only properties get no put row here; that such a put is refused is checked with the
      // other refusals.
      if (!p.readOnly)
        all.push_back({p.name, p.id, DISPATCH_PROPERTYPUT, {Raw(VT_I4, 5)}, "put_" + n + "(5)", VT_EMPTY, 0});
    }
  }
  for (const auto& c : all) {
    for (bool byName : {true, false}) {
      SCOPED_TRACE(c.call + (byName ? " by name" : " by identifier"));
      // The lookup and the identifier written in the row must agree, so a renumbered member fails
      // here even if its name still leads to the right call.
      DISPID id = byName ? IdOf(Target(), c.name) : c.id;
      EXPECT_EQ(id, c.id);
      m_object.calls.clear();
      Outcome out = Call(Target(), id, c.flags, c.args);
      // Stops the test on failure, so that the log is not indexed below when nothing was recorded.
      ASSERT_EQ(out.hr, S_OK);
      ASSERT_EQ(m_object.calls.size(), 1u);
      EXPECT_EQ(m_object.calls[0], c.call);
      EXPECT_EQ(out.result.vt, c.resultType);
      if (c.resultType == VT_UI4) {
        EXPECT_EQ(out.result.ulVal, static_cast<ULONG>(c.resultBits));
      } else if (c.resultType == VT_I4) {
        EXPECT_EQ(out.result.lVal, c.resultBits);
      } else if (c.resultType == VT_BOOL) {
        // The boolean getters answer the flag set at the top of the test, so the constant is
        // compared directly.
        EXPECT_EQ(out.result.boolVal, VARIANT_TRUE);
      }
    }
  }
  // A boolean travels as the object gives it: a stored 1 is not turned into -1 on the way, so
  // what is saved through dispatch is what the control holds.
  m_object.flag = 1;
  Outcome one = Call(Target(), 18, DISPATCH_PROPERTYGET, {});
  ASSERT_EQ(one.hr, S_OK);
  EXPECT_EQ(one.result.vt, VT_BOOL);
  EXPECT_EQ(one.result.boolVal, 1);
  // Hosts that ask for a property as "method or get" (basic) reach the getter.
  m_object.calls.clear();
  // With both flags given, the kind of member found under the identifier decides: 24 is a
  // property, so its getter runs.
  Outcome out = Call(Target(), 24, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(out.hr, S_OK);
  EXPECT_EQ(out.result.vt, VT_I4);
  ASSERT_EQ(m_object.calls.size(), 1u);
  EXPECT_EQ(m_object.calls[0], "get_WindowArraySize");
}

TEST_F(SurfaceDispatch, ScaleFontTravelsAsTheFontObjectWithBalancedReferences) {
  FakeFont font;
  // The pointer is placed in the argument without a reference of its own, so the count of 1
  // belongs to the local font alone.
  VARIANT arg = Raw(VT_DISPATCH, 0);
  arg.pdispVal = &font;
  Outcome put = Call(Target(), 22, DISPATCH_PROPERTYPUTREF, {arg});
  ASSERT_EQ(put.hr, S_OK);
  EXPECT_EQ(m_object.calls.back(), "putref_ScaleFont(font)");
  EXPECT_EQ(m_object.font, static_cast<IFontDisp*>(&font));
  EXPECT_EQ(font.refs, 1u);  // the reference taken while asking for the font interface is returned

  {
    // The inner scope ends the life of the result, and with it the reference that the getter took:
    // the count goes from 1 to 2 and back to 1.
    Outcome get = Call(Target(), IdOf(Target(), u"scalefont"), DISPATCH_PROPERTYGET, {});
    ASSERT_EQ(get.hr, S_OK);
    EXPECT_EQ(get.result.vt, VT_DISPATCH);
    EXPECT_EQ(get.result.pdispVal, static_cast<IDispatch*>(&font));
    EXPECT_EQ(font.refs, 2u);  // the caller owns one reference
  }
  EXPECT_EQ(font.refs, 1u);

  // Hosts that do not know which put an object property takes offer both; the by-reference one
  // is found.
  Outcome either = Call(Target(), 22, DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF, {arg});
  EXPECT_EQ(either.hr, S_OK);
  EXPECT_EQ(font.refs, 1u);
  // A null object is a valid value.
  Outcome null = Call(Target(), 22, DISPATCH_PROPERTYPUTREF, {Raw(VT_DISPATCH, 0)});
  EXPECT_EQ(null.hr, S_OK);
  EXPECT_EQ(m_object.calls.back(), "putref_ScaleFont(null)");

  // An object that is not a font is refused, and its reference count is untouched.
  PlainDispatch other;
  VARIANT wrong = Raw(VT_DISPATCH, 0);
  wrong.pdispVal = &other;
  m_object.calls.clear();
  // The argument has the right variant type, VT_DISPATCH, so the refusal can come only from the
  // object's answer when it is asked for the font interface.
  Outcome refused = Call(Target(), 22, DISPATCH_PROPERTYPUTREF, {wrong});
  EXPECT_EQ(refused.hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(refused.argErr, 0u);
  EXPECT_TRUE(m_object.calls.empty());
  EXPECT_EQ(other.refs, 1u);
}

TEST_F(SurfaceDispatch, SendArrayLendsTheCallersArrayByValueOrByReference) {
  // The array is described by hand over stack memory: one dimension, four 16-bit elements, lower
  // bound 0. Neither the dispatch nor the fake may free it.
  SHORT samples[4] = {1, -1, 2, -2};
  SAFEARRAY array{};
  array.cDims = 1;
  array.cbElements = sizeof(SHORT);
  array.pvData = samples;
  array.rgsabound[0] = {4, 0};
  // The by-reference form carries the address of a pointer to the array, so that pointer needs a
  // variable of its own.
  SAFEARRAY* slot = &array;

  VARIANT byValue = Raw(VT_ARRAY | VT_I2, 0);
  byValue.parray = &array;
  VARIANT byRef = Raw(VT_BYREF | VT_ARRAY | VT_I2, 0);
  byRef.pparray = &slot;
  for (const VARIANT& arg : {byValue, byRef}) {
    // Without this reset the second pass could succeed on the pointer left by the first.
    m_object.lastArray = nullptr;
    Outcome out = Call(Target(), IdOf(Target(), u"SENDARRAY"), DISPATCH_METHOD, {arg});
    ASSERT_EQ(out.hr, S_OK);
    // Equal addresses show that the caller's own array arrived and not a copy, in both forms.
    EXPECT_EQ(m_object.lastArray, &array);
  }
  // Arrays of other element types, and non-arrays, are refused.
  VARIANT longs = Raw(VT_ARRAY | VT_I4, 0);
  // The descriptor is the same 16-bit one as before; the element type in vt alone makes the
  // difference between acceptance and refusal.
  longs.parray = &array;
  EXPECT_EQ(Call(Target(), 3, DISPATCH_METHOD, {longs}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call(Target(), 3, DISPATCH_METHOD, {Raw(VT_I2, 5)}).hr, DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Call(Target(), 3, DISPATCH_METHOD, {Raw(VT_EMPTY, 0)}).hr, DISP_E_TYPEMISMATCH);
}

TEST_F(SurfaceDispatch, CompatibleArgumentsAreCoercedToTheDeclaredType) {
  LONG referenced = 300;
  VARIANT byRef = Raw(VT_BYREF | VT_I4, 0);
  byRef.plVal = &referenced;
  // These strings need named variables: the table below copies just the raw VARIANT with its
  // pointer, and the text must still exist when the loop runs.
  Variant text = Variant::String(u"300");
  // Conversion to an integer rounds, so 300.4 arrives as 300.
  Variant real = Variant::R8(300.4);
  // What basic passes for a variable of type Variant: a reference to a variant.
  VARIANT inner = Raw(VT_BYREF | VT_I4, 0);
  // Together with the outer variant this makes two steps: byRefVariant leads to inner, and inner
  // leads to the 300 in referenced.
  inner.plVal = &referenced;
  VARIANT byRefVariant = Raw(VT_BYREF | VT_VARIANT, 0);
  byRefVariant.pvarVal = &inner;
  Variant yes = Variant::String(u"True");
  Variant zero = Variant::String(u"0");
  // Each row sends one put and names the exact call expected. True becomes -1 when a number is
  // wanted, and a number or text becomes -1 or 0 when a boolean is wanted. A colour is unsigned:
  // 0x8000000F sent as a negative VT_I4 is logged as 2147483663, and the real 4294967295.0 still
  // fits in 32 bits.
  struct Case {
    DISPID id;
    VARIANT arg;
    const char* call;
  } cases[] = {
      {24, Raw(VT_I2, 300), "put_WindowArraySize(300)"},
      {24, real, "put_WindowArraySize(300)"},
      {24, text, "put_WindowArraySize(300)"},
      {24, byRef, "put_WindowArraySize(300)"},
      {24, byRefVariant, "put_WindowArraySize(300)"},
      {24, Raw(VT_BOOL, static_cast<USHORT>(VARIANT_TRUE)), "put_WindowArraySize(-1)"},
      {17, Raw(VT_UI1, 4), "put_VisType(4)"},
      // A colour given as a signed 32-bit number keeps its bits: a system colour from basic.
      {10, Raw(VT_I4, static_cast<LONG>(0x8000000Fu)), "put_BackColor(2147483663)"},
      {10, Variant::R8(4294967295.0), "put_BackColor(4294967295)"},
      {18, Raw(VT_I4, -1), "put_GridVisible(-1)"},
      {18, yes, "put_GridVisible(-1)"},
      {18, zero, "put_GridVisible(0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    m_object.calls.clear();
    Outcome out = Call(Target(), c.id, DISPATCH_PROPERTYPUT, {c.arg});
    ASSERT_EQ(out.hr, S_OK);
    ASSERT_EQ(m_object.calls.size(), 1u);
    EXPECT_EQ(m_object.calls[0], c.call);
  }
  // Methods coerce each argument on its own.
  m_object.calls.clear();
  // The temporary string lives until the whole call expression ends, so the raw VARIANT copied
  // into the vector still points at valid text while Invoke runs.
  ASSERT_EQ(Call(Target(), 2, DISPATCH_METHOD, {Variant::String(u"44100"), Variant::R8(2.0)}).hr, S_OK);
  EXPECT_EQ(m_object.calls.back(), "SetFormatArray(44100,2)");
}

TEST_F(SurfaceDispatch, CallsThatDoNotFitTheDescriptionAreRefusedBeforeTheObjectIsReached) {
  // Text that is no number, so it must give a type mismatch, where the text "300" would be
  // converted.
  Variant word = Variant::String(u"blue");
  // The rows go from the member, through its kind and the argument count, to the argument values.
  // For the index, {44100, word} travels as {word, 44100} and blames 0, while {word, 2} travels as
  // {2, word} and blames 1. A real that can be read but does not fit is an overflow: 1e10 exceeds
  // 2147483647, and -1.0 is below the range of an unsigned colour, although a negative VT_I4 is
  // taken there by its bits.
  struct Case {
    const char* what;
    DISPID id;
    WORD flags;
    std::vector<VARIANT> args;
    HRESULT status;
    UINT argErr;  // 0xFFFF: not reported
  } cases[] = {
      {"no member 4", 4, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"no member 99", 99, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"put to read-only ArrayFrequency", 23, DISPATCH_PROPERTYPUT, {Raw(VT_I4, 1)}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"put to read-only ArrayChannels", 27, DISPATCH_PROPERTYPUT, {Raw(VT_I4, 1)}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"plain put of a by-reference property", 22, DISPATCH_PROPERTYPUT, {Raw(VT_DISPATCH, 0)}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"by-reference put of a value property", 10, DISPATCH_PROPERTYPUTREF, {Raw(VT_I4, 1)}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"property called as a method", 10, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"method read as a property", 1, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND, 0xFFFF},
      {"too few arguments", 2, DISPATCH_METHOD, {Raw(VT_I4, 44100)}, DISP_E_BADPARAMCOUNT, 0xFFFF},
      {"too many arguments", 1, DISPATCH_METHOD, {Raw(VT_I4, 1)}, DISP_E_BADPARAMCOUNT, 0xFFFF},
      {"argument to a getter", 10, DISPATCH_PROPERTYGET, {Raw(VT_I4, 1)}, DISP_E_BADPARAMCOUNT, 0xFFFF},
      {"put without a value", 10, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT, 0xFFFF},
      // The index names the argument's place in the reversed array.
      {"last argument wrong", 2, DISPATCH_METHOD, {Raw(VT_I4, 44100), word}, DISP_E_TYPEMISMATCH, 0},
      {"first argument wrong", 2, DISPATCH_METHOD, {word, Raw(VT_I4, 2)}, DISP_E_TYPEMISMATCH, 1},
      {"word for a colour", 10, DISPATCH_PROPERTYPUT, {word}, DISP_E_TYPEMISMATCH, 0},
      {"null for a number", 24, DISPATCH_PROPERTYPUT, {Raw(VT_NULL, 0)}, DISP_E_TYPEMISMATCH, 0},
      {"object for a number", 24, DISPATCH_PROPERTYPUT, {Raw(VT_DISPATCH, 0)}, DISP_E_TYPEMISMATCH, 0},
      {"number for a font", 22, DISPATCH_PROPERTYPUTREF, {Raw(VT_I4, 1)}, DISP_E_TYPEMISMATCH, 0},
      {"number too large for a long", 24, DISPATCH_PROPERTYPUT, {Variant::R8(1e10)}, DISP_E_OVERFLOW, 0},
      {"negative colour as a real", 10, DISPATCH_PROPERTYPUT, {Variant::R8(-1.0)}, DISP_E_OVERFLOW, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_object.calls.clear();
    Outcome out = Call(Target(), c.id, c.flags, c.args);
    EXPECT_EQ(out.hr, c.status);
    // For the rows with 0xFFFF this checks that Invoke left the caller's variable untouched.
    EXPECT_EQ(out.argErr, c.argErr);
    EXPECT_TRUE(m_object.calls.empty());
    EXPECT_EQ(out.result.vt, VT_EMPTY);
  }
}

TEST_F(SurfaceDispatch, MalformedCallsAreRefused) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  // The interface argument of Invoke is reserved and must be GUID_NULL; even the dispatch
  // interface's own identifier is refused.
  EXPECT_EQ(Target()->Invoke(1, IID_IDispatch, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
  EXPECT_EQ(Target()->Invoke(1, GUID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr), E_INVALIDARG);
  // The count of 2 is what SetFormatArray takes, so the count itself is right and the missing
  // array is the one thing to refuse.
  DISPPARAMS lying{nullptr, nullptr, 2, 0};  // counts arguments it does not have
  EXPECT_EQ(Target()->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &lying, &result, nullptr, nullptr), E_INVALIDARG);

  // A put names its value DISPID_PROPERTYPUT and nothing else.
  VARIANT value = Raw(VT_I4, 5);
  // A put's value must carry the reserved identifier, and 7 is an ordinary one. The member, the
  // count and the value are all acceptable here.
  DISPID wrongName = 7;
  DISPPARAMS badPut{&value, &wrongName, 1, 1};
  // Starts away from 0, so the index 0 expected below must have been written by Invoke.
  UINT argErr = 99;
  EXPECT_EQ(Target()->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &badPut, nullptr, nullptr, &argErr),
            DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 0u);
  // A put's value must be named, so that a caller who meant a method call is not taken for one.
  DISPPARAMS positional{&value, nullptr, 1, 0};
  EXPECT_EQ(Target()->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &positional, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTOPTIONAL);
  // Covers all the refusals above, and has to stand before the last call, which does reach the
  // getter and is logged.
  EXPECT_TRUE(m_object.calls.empty());
  // A getter may be called without a place for the result.
  EXPECT_EQ(Target()->Invoke(24, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr), S_OK);
}

TEST_F(SurfaceDispatch, MethodArgumentsMayBeNamed) {
  // The first name is the member and the others are its parameters, given here out of declaration
  // order and in other letter cases.
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"setformatarray"), const_cast<LPOLESTR>(u"NCHANNELS"),
                      const_cast<LPOLESTR>(u"frequency")};
  DISPID ids[3];
  ASSERT_EQ(Target()->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
  // A parameter's identifier is its place in the declaration counted from 0: frequency is 0 and
  // nChannels is 1, whatever the order of the request.
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], 0);
  // Frequency positionally, nChannels by name (named arguments come first in the array).
  VARIANT args[2] = {Raw(VT_I4, 1), Raw(VT_I4, 11025)};
  // The one named identifier belongs to args[0], the 1 for nChannels. The remaining args[1],
  // 11025, is positional and fills parameter 0.
  DISPID named = ids[1];
  DISPPARAMS params{args, &named, 2, 1};
  ASSERT_EQ(Target()->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(m_object.calls.back(), "SetFormatArray(11025,1)");
  // A name given twice, or one that is no parameter, is refused.
  DISPID twice[2] = {0, 0};
  DISPPARAMS dup{args, twice, 2, 2};
  UINT argErr = 99;
  EXPECT_EQ(Target()->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &dup, nullptr, nullptr, &argErr), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(argErr, 1u);
  // SetFormatArray has the parameters 0 and 1, so 5 names none of them.
  DISPID unknown = 5;
  DISPPARAMS bad{args, &unknown, 2, 1};
  EXPECT_EQ(Target()->Invoke(2, GUID_NULL, 0, DISPATCH_METHOD, &bad, nullptr, nullptr, &argErr), DISP_E_PARAMNOTFOUND);
}

TEST_F(SurfaceDispatch, AFailingMemberIsReportedAsAnExceptionWithItsStatus) {
  // The fake's getter writes its colour before it answers the failure, so a value does exist at
  // that moment and the dispatch must keep it from the caller.
  m_object.failWith = E_OUTOFMEMORY;
  Outcome out = Call(Target(), 10, DISPATCH_PROPERTYGET, {});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(out.excep.scode, E_OUTOFMEMORY);
  EXPECT_EQ(out.result.vt, VT_EMPTY);  // no half-made value
  // Unlike a refused call, this one did reach the object, once, and was not tried again.
  ASSERT_EQ(m_object.calls.size(), 1u);
}

TEST_F(SurfaceDispatch, NamesResolveWithoutRegardToCase) {
  struct Case {
    const char16_t* name;
    DISPID id;
  } cases[] = {{u"BackColor", 10}, {u"backcolor", 10}, {u"BACKCOLOR", 10}, {u"_ontimer", 1},
               {u"WindowFFTType", 28}, {u"windowffttype", 28}, {u"ScaleFont", 22}, {u"arraychannels", 27}};
  for (const auto& c : cases) EXPECT_EQ(IdOf(Target(), c.name), c.id) << Utf16ToUtf8(c.name);

  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"Colour"), const_cast<LPOLESTR>(u"x")};
  // Preset to 7, so that DISPID_UNKNOWN below must have been written for both names, including the
  // one after the first failure.
  DISPID ids[2] = {7, 7};
  EXPECT_EQ(Target()->GetIDsOfNames(GUID_NULL, unknown, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  // The member resolves but the parameter does not: the call as a whole fails, yet each name still
  // gets its own answer.
  LPOLESTR badParam[] = {const_cast<LPOLESTR>(u"SetFormatArray"), const_cast<LPOLESTR>(u"Rate")};
  EXPECT_EQ(Target()->GetIDsOfNames(GUID_NULL, badParam, 2, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 2);  // the member is still named
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);

  LPOLESTR one[] = {const_cast<LPOLESTR>(u"BackColor")};
  // As with Invoke, the reserved interface argument must be GUID_NULL, even when the name itself
  // is known.
  EXPECT_EQ(Target()->GetIDsOfNames(IID_IDispatch, one, 1, 0, ids), DISP_E_UNKNOWNINTERFACE);
}

TEST_F(SurfaceDispatch, ServesOneTypeInfoDescribingTheInterface) {
  UINT count = 0;
  ASSERT_EQ(Target()->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* info = nullptr;
  ASSERT_EQ(Target()->GetTypeInfo(0, 0x409, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_ISpectrel2));
  // The attributes belong to the type information that gave them out, so they go back before it is
  // released.
  info->ReleaseTypeAttr(attr);
  info->Release();
  // Index 0 is the only valid one. The variable still holds the pointer released above, so the
  // null check after this shows that a failed request clears it.
  EXPECT_EQ(Target()->GetTypeInfo(1, 0x409, &info), DISP_E_BADINDEX);
  EXPECT_EQ(info, nullptr);
}

// Calls go through the object's virtual table, so only a description of one makes a table.
TEST_F(SurfaceDispatch, OnlyDescriptionsOfAVirtualTableMakeADispatchTable) {
  // One table pointer serves all the cases. The first case fills it, so the null expected after
  // the second shows that a failing Create also empties what was there.
  std::unique_ptr<TypeDispatch> table;
  EXPECT_EQ(TypeDispatch::Create(nullptr, &table), E_INVALIDARG);
  struct Case {
    const char* what;
    GUID guid;
    HRESULT status;
  } cases[] = {
      {"the dual interface", IID_ISpectrel2, S_OK},
      {"the event interface, dispatch only", DIID__ISpectrel2Events, E_INVALIDARG},
      {"the class", CLSID_Spectrel2, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(m_lib->GetTypeInfoOfGuid(c.guid, &info), S_OK);
    EXPECT_EQ(TypeDispatch::Create(info, &table), c.status);
    EXPECT_EQ(table != nullptr, c.status == S_OK);
    // Expected for every case, also those whose description is refused, so the missing output is
    // reported ahead of a bad description.
    EXPECT_EQ(TypeDispatch::Create(info, nullptr), E_POINTER);
    info->Release();
  }
  ITypeInfo* mode = nullptr;
  ASSERT_EQ(m_lib->GetTypeInfo(2, &mode), S_OK);  // VisTypeConstants
  EXPECT_EQ(TypeDispatch::Create(mode, &table), E_INVALIDARG);
  mode->Release();
}

// The interface view describes the same members at the same slots and serves equally.
TEST_F(SurfaceDispatch, TheInterfaceViewServesAsTheDispatchView) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(m_lib->GetTypeInfoOfGuid(IID_ISpectrel2, &info), S_OK);
  HREFTYPE ref = 0;
  // For a dual interface, the index -1 asks the dispatch view for the reference to its matching
  // interface view.
  ASSERT_EQ(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK);
  ITypeInfo* iface = nullptr;
  ASSERT_EQ(info->GetRefTypeInfo(ref, &iface), S_OK);
  std::unique_ptr<TypeDispatch> table;
  ASSERT_EQ(TypeDispatch::Create(iface, &table), S_OK);
  // These arguments do not pass through Call, so they are written already reversed: the channel
  // count first, then the frequency.
  VARIANT args[2] = {Raw(VT_I4, 1), Raw(VT_I4, 22050)};
  DISPPARAMS params{args, nullptr, 2, 0};
  // This table is separate from the one inside the fake. The object is passed with the call, so a
  // table built from the other view can still drive it.
  EXPECT_EQ(table->Invoke(static_cast<ISpectrel2*>(&m_object), 2, GUID_NULL, 0, DISPATCH_METHOD, &params, nullptr,
                          nullptr, nullptr),
            S_OK);
  EXPECT_EQ(m_object.calls.back(), "SetFormatArray(22050,1)");
  iface->Release();
  info->Release();
}
