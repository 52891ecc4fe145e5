// By-reference variants that lead back to themselves. A caller's malformed argument is refused;
// following it without end spins for ever (or overflows the stack where the call is not a tail
// call), so each call runs in a child process with an alarm, and a hang or crash shows as that
// child's death instead of the whole run's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include <unistd.h>

#include "tests/component/EventsFixture.h"

namespace {

// Two shapes of loop: a variant referring to itself, and two referring to each other.
struct Loop {
  VARIANT a;
  VARIANT b;
  explicit Loop(bool pair) {
    VariantInit(&a);
    VariantInit(&b);
    a.vt = VT_BYREF | VT_VARIANT;
    b.vt = VT_BYREF | VT_VARIANT;
    a.pvarVal = pair ? &b : &a;
    b.pvarVal = &a;
  }
};

struct Target {
  const char* name;
  // Makes the call with the looping argument; true when it was refused as expected.
  std::function<bool(IDispatch* control, IDispatch* font, VARIANT* arg)> refuses;
};

// Dispatch puts as a late-bound host makes them: one argument named DISPID_PROPERTYPUT.
HRESULT Put(IDispatch* target, DISPID id, VARIANT* arg, UINT* argErr) {
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{arg, &named, 1, 1};
  EXCEPINFO excep{};
  return target->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, &excep, argErr);
}

const Target kTargets[] = {
    {"VariantCopyInd",
     [](IDispatch*, IDispatch*, VARIANT* arg) {
       VARIANT out;
       VariantInit(&out);
       return VariantCopyInd(&out, arg) == E_INVALIDARG && out.vt == VT_EMPTY;
     }},
    {"VariantChangeType",
     [](IDispatch*, IDispatch*, VARIANT* arg) {
       VARIANT out;
       VariantInit(&out);
       return VariantChangeType(&out, arg, 0, VT_I4) == E_INVALIDARG && out.vt == VT_EMPTY;
     }},
    {"control BackColor put",
     [](IDispatch* control, IDispatch*, VARIANT* arg) {
       UINT argErr = 99;
       return Put(control, DISPID_SPECTREL2_BACKCOLOR, arg, &argErr) == DISP_E_TYPEMISMATCH && argErr == 0;
     }},
    {"control WindowArraySize put",
     [](IDispatch* control, IDispatch*, VARIANT* arg) {
       UINT argErr = 99;
       return Put(control, DISPID_SPECTREL2_WINDOWARRAYSIZE, arg, &argErr) == DISP_E_TYPEMISMATCH && argErr == 0;
     }},
    {"font Size put",
     [](IDispatch*, IDispatch* font, VARIANT* arg) {
       UINT argErr = 99;
       return Put(font, DISPID_FONT_SIZE, arg, &argErr) == DISP_E_TYPEMISMATCH && argErr == 0;
     }},
};

// Builds the control and a font inside the child, so the parent shares nothing with the crash.
bool Refused(const Target& target, bool pair) {
  alarm(2);
  ComObject<EventsProbe>* created = nullptr;
  if (FAILED(ComObject<EventsProbe>::CreateInstance(&created))) return false;
  ComPtr<ISpectrel2> spectrel(static_cast<ISpectrel2*>(created));
  ComPtr<IDispatch> control;
  ComPtr<IDispatch> font;
  if (FAILED(spectrel->QueryInterface(IID_IDispatch, OutVoid(control))) ||
      FAILED(OleCreateFontIndirect(nullptr, IID_IFontDisp, OutVoid(font))))
    return false;
  Loop loop(pair);
  return target.refuses(control.Get(), font.Get(), &loop.a);
}

TEST(ByReferenceLoops, ALoopOfReferencesIsRefusedNotFollowed) {
  for (bool pair : {false, true}) {
    for (const Target& target : kTargets) {
      SCOPED_TRACE(std::string(target.name) + (pair ? ", two variants" : ", one variant"));
      EXPECT_EXIT(std::exit(Refused(target, pair) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
  }
}

}  // namespace
