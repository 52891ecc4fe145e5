#include "tools/spectrel/PropertyAssignment.h"

#include <cstdint>

#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/automation/Variant.h"
#include "platform/com/ComPtr.h"
#include "tools/spectrel/AutomationText.h"
#include "tools/spectrel/CommandLine.h"
#include "tools/spectrel/SavedProperties.h"

namespace {

// What FindPut learned about one put. The type info is kept beside the type because an hreftype
// has meaning only relative to the type info it came from.
struct PutTarget {
  DISPID dispid = DISPID_UNKNOWN;
  WORD flags = 0;          // DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
  TYPEDESC type{};         // of the value
  ComPtr<ITypeInfo> info;  // where the type's references resolve
};

// The put of the member with that identifier, from the interface's description.
bool FindPut(ITypeInfo* info, DISPID dispid, PutTarget* target) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return false;
  // The count is copied out because attr must not be read after ReleaseTypeAttr.
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    // A property's getter and its puts share one memid, so invkind has to tell them apart. The
    // parameter check makes the index cParams - 1 below valid.
    const bool put = func->memid == dispid && (func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF) &&
                     func->cParams >= 1;
    if (put) {
      target->dispid = dispid;
      target->flags = func->invkind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF;
      // The value is a put's last parameter; any before it are indexes. The copy is shallow, which
      // is enough here: ValueFor reads only vt and hreftype and follows no pointer into the
      // released FUNCDESC.
      target->type = func->lprgelemdescParam[func->cParams - 1].tdesc;
      target->info = info;
    }
    info->ReleaseFuncDesc(func);
    if (put) return true;
  }
  return false;
}

// Serves only the wording of an error: once no put was found, a getter under the same identifier
// means the property is read-only.
bool HasGetter(ITypeInfo* info, DISPID dispid) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return false;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  bool found = false;
  for (UINT i = 0; i < count && !found; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    found = func->memid == dispid && func->invkind == INVOKE_PROPERTYGET;
    info->ReleaseFuncDesc(func);
  }
  return found;
}

// Numbers of every type: decimal, or hexadecimal with 0x, range-checked before narrowing.
bool ParseLong(const std::string& text, long long min, long long max, long long* out) {
  // Malformed and out-of-range text both come back as false. The VT_I4 case calls ReadInteger
  // itself because it words the two differently.
  return ReadInteger(text, true, min, max, out) == IntegerText::Valid;
}

// Turns text into the value the put takes; false with what was wrong.
bool ValueFor(const std::string& name, const std::string& text, const PutTarget& put, VARIANT* value,
              std::string* error) {
  const std::string prefix = "--set: " + name + ": '" + text + "' ";
  TYPEDESC type = put.type;
  ComPtr<ITypeInfo> scope = put.info;
  // Named types: an enumeration takes its enumerators' names; an alias (a colour) is its type.
  while (type.vt == VT_USERDEFINED) {
    ComPtr<ITypeInfo> ref;
    TYPEATTR* attr = nullptr;
    if (FAILED(scope->GetRefTypeInfo(type.hreftype, OutPtr(ref))) || FAILED(ref->GetTypeAttr(&attr))) {
      *error = "--set: " + name + ": its type cannot be read";
      return false;
    }
    const TYPEKIND kind = attr->typekind;
    const WORD vars = attr->cVars;
    const TYPEDESC alias = attr->tdescAlias;
    ref->ReleaseTypeAttr(attr);
    if (kind == TKIND_ALIAS) {
      type = alias;
      scope = ref;
      continue;
    }
    if (kind != TKIND_ENUM) {
      *error = "--set: " + name + " takes an object, which a command line cannot give";
      return false;
    }
    std::string known;
    for (UINT i = 0; i < vars; ++i) {
      VARDESC* var = nullptr;
      if (FAILED(ref->GetVarDesc(i, &var))) continue;
      const std::vector<std::string> names = MemberNames(ref.Get(), var->memid);
      const LONG number = var->lpvarValue ? var->lpvarValue->lVal : 0;
      ref->ReleaseVarDesc(var);
      if (names.empty()) continue;
      if (names[0] == text) {
        value->vt = VT_I4;
        value->lVal = number;
        return true;
      }
      known += (known.empty() ? "" : ", ") + names[0];
    }
    long long number = 0;
    if (ParseLong(text, INT32_MIN, INT32_MAX, &number)) {
      value->vt = VT_I4;
      value->lVal = static_cast<LONG>(number);
      return true;
    }
    *error = prefix + "is not one of " + known + " (or a number)";
    return false;
  }
  long long number = 0;
  switch (type.vt) {
    case VT_BOOL:
      if (text == "true" || text == "false") {
        value->vt = VT_BOOL;
        value->boolVal = text == "true" ? VARIANT_TRUE : VARIANT_FALSE;
        return true;
      }
      // A number is the 16-bit value itself, so that a stored 1 (a new control's) replays as 1.
      if (ParseLong(text, INT16_MIN, INT16_MAX, &number)) {
        value->vt = VT_BOOL;
        value->boolVal = static_cast<VARIANT_BOOL>(number);
        return true;
      }
      *error = prefix + "is not true, false or a number from -32768 to 32767";
      return false;
    case VT_UI4: {
      unsigned long colour = 0;
      if (ReadColour(text, &colour)) {
        value->vt = VT_UI4;
        value->ulVal = static_cast<ULONG>(colour);
        return true;
      }
      *error = prefix + "is not a colour (" + ColourForms + ")";
      return false;
    }
    case VT_I4:
    case VT_INT:
      switch (ReadInteger(text, true, INT32_MIN, INT32_MAX, &number)) {
        case IntegerText::Valid:
          value->vt = VT_I4;
          value->lVal = static_cast<LONG>(number);
          return true;
        case IntegerText::OutOfRange:
          *error = prefix + "is outside " + std::to_string(INT32_MIN) + " to " + std::to_string(INT32_MAX);
          return false;
        case IntegerText::Malformed:
          break;
      }
      *error = prefix + "is not a whole number";
      return false;
    default:
      *error = "--set: " + name + " takes a value a command line cannot give";
      return false;
  }
}

}  // namespace

bool SetPropertyByName(IDispatch* control, const std::string& assignment, std::string* error) {
  // Only the first '=' separates, so Name=a=b gives the name Name and the text a=b. An empty text
  // passes here and is judged by the property's type; an empty name is refused.
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "--set: '" + assignment + "' is not Name=Value";
    return false;
  }
  const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
  // The extent and the font's parts, as spectrel show prints them.
  bool handled = false;
  // handled, not the result, says whether the name was one of these. A handled name ends here even
  // when it failed, with the error already set.
  const bool done = SetSavedFormProperty(control, name, text, &handled, error);
  if (handled) return done;
  std::u16string wide = Utf8ToUtf16(name);
  // GetIDsOfNames takes non-const strings, so the name lives in a local buffer that it can point
  // into.
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(control->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid))) {
    *error = "--set: " + name + " is not a property of the control";
    return false;
  }
  ComPtr<ITypeInfo> info;
  PutTarget put;
  // info stays null when GetTypeInfo fails, which is why the message tests it before asking for a
  // getter.
  if (FAILED(control->GetTypeInfo(0, 0, OutPtr(info))) || !FindPut(info.Get(), dispid, &put)) {
    *error = "--set: " + name + (info && HasGetter(info.Get(), dispid) ? " is read-only" : " is not a property");
    return false;
  }
  if (put.flags == DISPATCH_PROPERTYPUTREF) {
    *error = "--set: " + name + " takes an object, which a command line cannot give";
    return false;
  }
  VARIANT value;
  VariantInit(&value);
  if (!ValueFor(name, text, put, &value, error)) return false;
  // Invoke requires the value of a property put to be passed as a named argument with this
  // identifier.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  UINT argError = 0;
  HRESULT hr = control->Invoke(dispid, GUID_NULL, 0, put.flags, &params, nullptr, nullptr, &argError);
  VariantClear(&value);
  if (FAILED(hr)) {
    *error = "--set: " + name + "=" + text + ": the control refused it (" +
             (hr == DISP_E_TYPEMISMATCH ? std::string("type mismatch") : HexStatus(hr)) + ")";
    return false;
  }
  return true;
}
