// Calls made from a description reach the member with exactly the values given, however many
// arguments spill from the registers onto the stack, and arguments that cannot be passed are
// refused before any call.
#include "platform/automation/TypeDispatch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// A member's frame is 16-byte aligned when the call was: checked in every member.
bool FrameAligned() { return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) % 16 == 0; }

// IUnknown fills slots 0 to 2 of the virtual table and the members below follow in the order they
// are declared. The slot constants rest on that order, so a new member belongs at the end.
struct ICallProbe : IUnknown {
  // Eight integers and the object: three of them travel on the stack.
  STDMETHOD(Integers)(signed char a, BYTE b, SHORT c, USHORT d, LONG e, ULONG f, LONGLONG g, ULONGLONG h) PURE;
  // Ten floating-point values: two on the stack.
  STDMETHOD(Reals)(float a, double b, float c, double d, float e, double f, float g, double h, double i, float j) PURE;
  // Both kinds in turn, both overflowing their registers.
  STDMETHOD(Mixed)(LONG a, double b, BSTR c, float d, CY e, VARIANT_BOOL f, LONG* g, double h, SHORT i, DATE j,
                   IUnknown* k, LONGLONG l, float m, double n, double o, double p, double q) PURE;
  // Returns a plain LONG instead of a status, for the test that asks for a result of type VT_I4.
  STDMETHOD_(LONG, Difference)(LONG a, LONG b) PURE;
};

// DispCallFunc takes a slot as a byte offset into the virtual table, not as an index: with 8-byte
// pointers slot 3 is offset 24.
constexpr ULONG_PTR Slot(int index) { return static_cast<ULONG_PTR>(index) * sizeof(void*); }
constexpr ULONG_PTR IntegersSlot = Slot(3), RealsSlot = Slot(4), MixedSlot = Slot(5), DifferenceSlot = Slot(6);

// Records what each member receives, widened to 64-bit integers or doubles, so that a test can
// compare it with what it passed. Each status-returning member gives back a different status,
// which shows that the result comes from the member called.
class CallProbe : public ICallProbe {
 public:
  int calls = 0;
  // Stays false once any call has arrived misaligned.
  bool aligned = true;
  std::int64_t integers[8] = {};
  double reals[10] = {};
  std::int64_t mixedIntegers[8] = {};
  double mixedReals[9] = {};

  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the probe lives on the test's stack and is not deleted
  // through Release.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT Integers(signed char a, BYTE b, SHORT c, USHORT d, LONG e, ULONG f, LONGLONG g, ULONGLONG h) override {
    Called();
    // Each value widens by its own type's signedness, so a wrongly extended argument shows as a
    // different number. The last one needs a cast because braces do not allow an unsigned 64-bit
    // value to narrow.
    const std::int64_t got[] = {a, b, c, d, e, f, g, static_cast<std::int64_t>(h)};
    std::memcpy(integers, got, sizeof got);
    return 0x12345;
  }
  HRESULT Reals(float a, double b, float c, double d, float e, double f, float g, double h, double i, float j) override {
    Called();
    const double got[] = {a, b, c, d, e, f, g, h, i, j};
    std::memcpy(reals, got, sizeof got);
    return S_FALSE;
  }
  HRESULT Mixed(LONG a, double b, BSTR c, float d, CY e, VARIANT_BOOL f, LONG* g, double h, SHORT i, DATE j,
                IUnknown* k, LONGLONG l, float m, double n, double o, double p, double q) override {
    Called();
    *g = a + i;
    // The string is recorded as its length, which also proves that the pointer can be followed;
    // the other pointers are recorded as addresses. With the object, nine integer-class values
    // arrive for six registers, so i, k and l come from the stack, and of the nine reals q does.
    const std::int64_t ints[] = {a, static_cast<std::int64_t>(SysStringLen(c)), e.int64, f,
                                 reinterpret_cast<std::intptr_t>(g), i, reinterpret_cast<std::intptr_t>(k), l};
    const double doubles[] = {b, d, h, j, m, n, o, p, q};
    std::memcpy(mixedIntegers, ints, sizeof ints);
    std::memcpy(mixedReals, doubles, sizeof doubles);
    return E_FAIL;
  }
  LONG Difference(LONG a, LONG b) override {
    Called();
    // Subtraction gives a different result if the two arguments are swapped.
    return a - b;
  }

 private:
  void Called() {
    ++calls;
    aligned = aligned && FrameAligned();
  }
};

// A list of arguments as DispCallFunc takes them.
struct Arguments {
  // The type is kept both here and in the separate list of types, because DispCallFunc takes the
  // types as an array of their own.
  std::vector<VARIANTARG> values;
  std::vector<VARTYPE> types;
  std::vector<VARIANTARG*> pointers;

  // Appends one argument; set fills in the union member that matches vt. Returning the object lets
  // calls be chained in parameter order.
  template <class Set>
  Arguments& Add(VARTYPE vt, Set set) {
    VARIANTARG v;
    VariantInit(&v);
    v.vt = vt;
    set(v);
    values.push_back(v);
    types.push_back(vt);
    return *this;
  }
  HRESULT Call(ICallProbe* probe, ULONG_PTR slot, VARIANT* result, VARTYPE returns = VT_HRESULT) {
    // The pointers are built anew for each call, since a later Add may move the elements of
    // values. This also lets the same list be used for several calls.
    pointers.clear();
    for (auto& v : values) pointers.push_back(&v);
    return DispCallFunc(probe, slot, CC_STDCALL, returns, static_cast<UINT>(values.size()), types.data(),
                        pointers.data(), result);
  }
};

}  // namespace

TEST(DispCall, IntegersArriveWidenedAsTheirTypesAreThoughSomeTravelOnTheStack) {
  CallProbe probe;
  Arguments args;
  // The unsigned values have their top bit set: with the wrong extension 250 would arrive as -6
  // and 65000 as -536.
  args.Add(VT_I1, [](VARIANT& v) { v.cVal = -3; })
      .Add(VT_UI1, [](VARIANT& v) { v.bVal = 250; })
      .Add(VT_I2, [](VARIANT& v) { v.iVal = -30000; })
      .Add(VT_UI2, [](VARIANT& v) { v.uiVal = 65000; })
      .Add(VT_I4, [](VARIANT& v) { v.lVal = INT_MIN; })
      .Add(VT_UI4, [](VARIANT& v) { v.ulVal = 0x8000000F; })
      .Add(VT_I8, [](VARIANT& v) { v.llVal = -0x123456789ABCLL; })
      .Add(VT_UI8, [](VARIANT& v) { v.ullVal = 0xFEDCBA9876543210ULL; });
  VARIANT result;
  ASSERT_EQ(args.Call(&probe, IntegersSlot, &result), S_OK);
  EXPECT_EQ(probe.calls, 1);
  EXPECT_TRUE(probe.aligned);
  const std::int64_t expected[] = {-3, 250, -30000, 65000, INT_MIN, 0x8000000F, -0x123456789ABCLL,
                                   static_cast<std::int64_t>(0xFEDCBA9876543210ULL)};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(probe.integers[i], expected[i]) << i;
  // The member's own status is stored in the result as VT_ERROR, apart from the S_OK that says the
  // call was made.
  EXPECT_EQ(result.vt, VT_ERROR);
  EXPECT_EQ(result.scode, 0x12345);
}

TEST(DispCall, FloatingPointValuesArriveExactlyThoughSomeTravelOnTheStack) {
  CallProbe probe;
  Arguments args;
  // The last two values go on the stack. 1e-300 is too small for a float, so it survives only if
  // passed as a double.
  const double values[] = {1.5, -2.25, 3.0e10, 1.0 / 3.0, -0.0, 6.5, 7.75, 8.125, 1e-300, -9.5};
  // Must match the parameter types of Reals one for one.
  const bool single[] = {true, false, true, false, true, false, true, false, false, true};
  for (int i = 0; i < 10; ++i) {
    if (single[i]) args.Add(VT_R4, [&](VARIANT& v) { v.fltVal = static_cast<float>(values[i]); });
    else args.Add(VT_R8, [&](VARIANT& v) { v.dblVal = values[i]; });
  }
  VARIANT result;
  ASSERT_EQ(args.Call(&probe, RealsSlot, &result), S_OK);
  EXPECT_TRUE(probe.aligned);
  for (int i = 0; i < 10; ++i) {
    // A float parameter can only receive the rounded value: 3.0e10 needs 25 significant bits and a
    // float has 24.
    const double want = single[i] ? static_cast<double>(static_cast<float>(values[i])) : values[i];
    // Bytes are compared because == would take -0.0 and 0.0 for equal.
    EXPECT_EQ(std::memcmp(&probe.reals[i], &want, sizeof want), 0) << i;
  }
  EXPECT_EQ(result.scode, S_FALSE);
}

TEST(DispCall, BothKindsInTurnKeepTheirOrderAndPointersArriveAsGiven) {
  CallProbe probe;
  BSTR text = SysAllocString(u"seven");
  LONG out = 0;
  Arguments args;
  args.Add(VT_I4, [](VARIANT& v) { v.lVal = 40; })
      .Add(VT_R8, [](VARIANT& v) { v.dblVal = 0.5; })
      .Add(VT_BSTR, [&](VARIANT& v) { v.bstrVal = text; })
      .Add(VT_R4, [](VARIANT& v) { v.fltVal = 2.5f; })
      .Add(VT_CY, [](VARIANT& v) { v.cyVal.int64 = 123456789012LL; })
      .Add(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; })
      .Add(VT_BYREF | VT_I4, [&](VARIANT& v) { v.plVal = &out; })
      .Add(VT_R8, [](VARIANT& v) { v.dblVal = -4.0; })
      .Add(VT_I2, [](VARIANT& v) { v.iVal = 2; })
      .Add(VT_DATE, [](VARIANT& v) { v.date = 45000.25; })
      .Add(VT_UNKNOWN, [&](VARIANT& v) { v.punkVal = &probe; })
      .Add(VT_I8, [](VARIANT& v) { v.llVal = LLONG_MIN; })
      .Add(VT_R4, [](VARIANT& v) { v.fltVal = -1.25f; });
  // These are n to q. 13.0 is the ninth real and the first without a register.
  for (double d : {10.0, 11.0, 12.0, 13.0}) args.Add(VT_R8, [d](VARIANT& v) { v.dblVal = d; });
  VARIANT result;
  ASSERT_EQ(args.Call(&probe, MixedSlot, &result), S_OK);
  EXPECT_TRUE(probe.aligned);
  const std::int64_t ints[] = {40, 5, 123456789012LL, VARIANT_TRUE, reinterpret_cast<std::intptr_t>(&out), 2,
                               reinterpret_cast<std::intptr_t>(static_cast<IUnknown*>(&probe)), LLONG_MIN};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(probe.mixedIntegers[i], ints[i]) << i;
  const double reals[] = {0.5, 2.5, -4.0, 45000.25, -1.25, 10.0, 11.0, 12.0, 13.0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(probe.mixedReals[i], reals[i]) << i;
  // 40 + 2, the first LONG and the SHORT.
  EXPECT_EQ(out, 42);  // written through the pointer
  EXPECT_EQ(result.scode, E_FAIL);  // the member's status; the call itself succeeded
  SysFreeString(text);
}

TEST(DispCall, AnIntegerResultIsGivenBackAsItsType) {
  CallProbe probe;
  Arguments args;
  args.Add(VT_I4, [](VARIANT& v) { v.lVal = 5; }).Add(VT_I4, [](VARIANT& v) { v.lVal = 12; });
  VARIANT result;
  ASSERT_EQ(args.Call(&probe, DifferenceSlot, &result, VT_I4), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  // 5 - 12; swapped arguments would give 7.
  EXPECT_EQ(result.lVal, -7);
  ASSERT_EQ(args.Call(&probe, DifferenceSlot, nullptr, VT_I4), S_OK);  // the result may be dropped
  EXPECT_EQ(probe.calls, 2);
}

TEST(DispCall, ArgumentsThatCannotBePassedAreRefusedBeforeAnyCall) {
  CallProbe probe;
  VARIANT result;
  // Each row spoils one thing in the description. A single argument is too few for Difference, so
  // these rows rely on the refusal coming before the member runs.
  struct Case {
    const char* what;
    VARTYPE vt;
    VARTYPE returns;
    ULONG_PTR slot;
    CALLCONV cc;
  } cases[] = {
      {"a variant by value", VT_VARIANT, VT_HRESULT, DifferenceSlot, CC_STDCALL},
      {"a decimal by value", VT_DECIMAL, VT_HRESULT, DifferenceSlot, CC_STDCALL},
      {"nothing", VT_EMPTY, VT_HRESULT, DifferenceSlot, CC_STDCALL},
      {"a vector", VT_VECTOR | VT_I4, VT_HRESULT, DifferenceSlot, CC_STDCALL},
      {"a floating-point result", VT_I4, VT_R8, DifferenceSlot, CC_STDCALL},
      {"a slot between two", VT_I4, VT_I4, DifferenceSlot + 1, CC_STDCALL},
      {"another convention", VT_I4, VT_I4, DifferenceSlot, static_cast<CALLCONV>(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arguments args;
    args.Add(c.vt, [](VARIANT& v) { v.lVal = 1; });
    // Filled by hand because DispCallFunc is called directly here: Arguments::Call fixes the
    // calling convention, which one row changes.
    args.pointers = {&args.values[0]};
    EXPECT_EQ(DispCallFunc(&probe, c.slot, c.cc, c.returns, 1, args.types.data(), args.pointers.data(), &result),
              E_INVALIDARG);
  }
  Arguments many;
  // The inclusive bound adds MaxCallArgs + 1 arguments, one more than the limit.
  for (UINT i = 0; i <= MaxCallArgs; ++i) many.Add(VT_I4, [](VARIANT& v) { v.lVal = 0; });
  EXPECT_EQ(many.Call(&probe, DifferenceSlot, &result, VT_I4), E_INVALIDARG);
  EXPECT_EQ(DispCallFunc(nullptr, DifferenceSlot, CC_STDCALL, VT_I4, 0, nullptr, nullptr, &result), E_INVALIDARG);
  // Two arguments are announced but neither array is given.
  EXPECT_EQ(DispCallFunc(&probe, DifferenceSlot, CC_STDCALL, VT_I4, 2, nullptr, nullptr, &result), E_INVALIDARG);
  // Covers all the refusals above, since they share one probe.
  EXPECT_EQ(probe.calls, 0);
}
