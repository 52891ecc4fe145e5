#include "tools/spectrel/ControlHost.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "component/Spectrel2.h"
#include "platform/automation/Bstr.h"
#include "platform/automation/TypeInfo.h"
#include "platform/automation/Variant.h"
#include "platform/com/Apartment.h"
#include "platform/ole/ClassInfo.h"
#include "platform/ole/ConnectionPoint.h"
#include "tools/container/Container.h"

namespace {

constexpr VARTYPE VtI2 = 2;  // 16-bit integers, the sample type

// The class object, as the module's entry point hands it out; the host links the control's code.
HRESULT Spectrel2ClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_Spectrel2)) return CLASS_E_CLASSNOTAVAILABLE;
  return GetClassFactory<CSpectrel2>(riid, ppv);
}

std::string Hex(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

std::string Narrow(BSTR text) { return text ? Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : ""; }

// Every name of a member: the member's own first, then its parameters'.
std::vector<std::string> MemberNames(ITypeInfo* info, MEMBERID memid) {
  BSTR names[16] = {};
  UINT count = 0;
  std::vector<std::string> result;
  if (FAILED(info->GetNames(memid, names, 16, &count))) return result;
  for (UINT i = 0; i < count; ++i) {
    result.push_back(Narrow(names[i]));
    SysFreeString(names[i]);
  }
  return result;
}

// ---- property puts by name

struct PutTarget {
  DISPID dispid = DISPID_UNKNOWN;
  WORD flags = 0;          // DISPATCH_PROPERTYPUT or DISPATCH_PROPERTYPUTREF
  TYPEDESC type{};          // of the value
  ComPtr<ITypeInfo> info;  // where the type's references resolve
};

// The put of the member with that identifier, from the interface's description.
bool FindPut(ITypeInfo* info, DISPID dispid, PutTarget* target) {
  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr))) return false;
  const WORD count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info->GetFuncDesc(i, &func))) continue;
    const bool put = func->memid == dispid && (func->invkind == INVOKE_PROPERTYPUT || func->invkind == INVOKE_PROPERTYPUTREF) &&
                     func->cParams >= 1;
    if (put) {
      target->dispid = dispid;
      target->flags = func->invkind == INVOKE_PROPERTYPUT ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYPUTREF;
      target->type = func->lprgelemdescParam[func->cParams - 1].tdesc;
      target->info = info;
    }
    info->ReleaseFuncDesc(func);
    if (put) return true;
  }
  return false;
}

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

bool ParseLong(const std::string& text, long long min, long long max, long long* out) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  errno = 0;
  char* end = nullptr;
  long long v = hex ? static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16)) : std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno == ERANGE || (hex && text.size() == 2)) return false;
  if (v < min || v > max) return false;
  *out = v;
  return true;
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
      if (ParseLong(text, INT32_MIN, INT32_MAX, &number)) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(number);
        return true;
      }
      *error = prefix + "is not true, false or a number";
      return false;
    case VT_UI4:
      if (ParseLong(text, 0, 0xFFFFFFFFll, &number)) {
        value->vt = VT_UI4;
        value->ulVal = static_cast<ULONG>(number);
        return true;
      }
      *error = prefix + "is not a colour (hexadecimal like 0x40FF40, or decimal)";
      return false;
    case VT_I4:
    case VT_INT:
      if (ParseLong(text, INT32_MIN, INT32_MAX, &number)) {
        value->vt = VT_I4;
        value->lVal = static_cast<LONG>(number);
        return true;
      }
      *error = prefix + "is not a whole number";
      return false;
    default:
      *error = "--set: " + name + " takes a value a command line cannot give";
      return false;
  }
}

// ---- events

// Receives _ISpectrel2Events and writes each call as a line: the event's name and its arguments,
// both named by the type library.
class EventRecorder : public ComObjectRoot, public IDispatch {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(EventRecorder)
  ONDREL_INTERFACE_ENTRY_IID(DIID__ISpectrel2Events, IDispatch)
  ONDREL_INTERFACE_ENTRY_IID(IID_IDispatch, IDispatch)
  ONDREL_END_INTERFACE_TABLE()

  ComPtr<ITypeInfo> events;
  std::vector<std::string> lines;

  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    std::vector<std::string> names;
    if (events) names = MemberNames(events.Get(), dispid);
    std::string line = names.empty() ? "event " + std::to_string(dispid) : names[0];
    const UINT count = params ? params->cArgs : 0;
    for (UINT i = 0; i < count; ++i) {
      // Arguments arrive last first.
      const VARIANT& arg = params->rgvarg[count - 1 - i];
      const std::string argName = i + 1 < names.size() ? names[i + 1] : "arg" + std::to_string(i + 1);
      VARIANT text;
      VariantInit(&text);
      std::string shown = "?";
      if (arg.vt == VT_I4) shown = std::to_string(arg.lVal);
      else if (SUCCEEDED(VariantChangeType(&text, &arg, 0, VT_BSTR))) shown = Narrow(text.bstrVal);
      VariantClear(&text);
      line += " " + argName + "=" + shown;
    }
    lines.push_back(line);
    return S_OK;
  }

 protected:
  EventRecorder() = default;
  ~EventRecorder() = default;
};

// The description of the class's default source interface.
ComPtr<ITypeInfo> EventInterfaceInfo(IUnknown* control) {
  ComPtr<IProvideClassInfo> provider;
  ComPtr<ITypeInfo> coclass, events;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo, OutVoid(provider))) ||
      FAILED(provider->GetClassInfo(OutPtr(coclass))))
    return events;
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr))) return events;
  const WORD impls = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < impls; ++i) {
    INT flags = 0;
    HREFTYPE ref = 0;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE) ||
        !(flags & IMPLTYPEFLAG_FDEFAULT) || FAILED(coclass->GetRefTypeOfImplType(i, &ref)))
      continue;
    coclass->GetRefTypeInfo(ref, OutPtr(events));
    break;
  }
  return events;
}

}  // namespace

ControlHost::ControlHost(int dpi) {
  m_apartment = SUCCEEDED(CoInitialize(nullptr));
  GdiSetScreenResolution(dpi, dpi);
}

ControlHost::~ControlHost() {
  SafeArrayDestroy(m_block);
  m_object = nullptr;
  m_control = nullptr;
  m_container.reset();
  if (m_apartment) CoUninitialize();
}

int ControlHost::MinimumWidth() { return Spectrel2MinimumWidth; }
int ControlHost::MinimumHeight() { return Spectrel2MinimumHeight; }

bool ControlHost::Create(int width, int height, std::string* error) {
  m_container = std::make_unique<SpectrelContainer>(width, height);
  HRESULT hr = m_container->Create(&Spectrel2ClassObject, CLSID_Spectrel2);
  if (SUCCEEDED(hr)) hr = m_container->Control()->QueryInterface(IID_ISpectrel2, OutVoid(m_control));
  if (SUCCEEDED(hr)) hr = m_container->Embed();
  if (SUCCEEDED(hr)) hr = m_container->Resize(width, height);
  if (FAILED(hr)) {
    *error = "the control cannot be created (" + Hex(hr) + ")";
    return false;
  }
  // The class factory made a CSpectrel2 and handed out its own ISpectrel2.
  m_object = static_cast<CSpectrel2*>(m_control.Get());
  m_width = m_container->Position().right - m_container->Position().left;
  m_height = m_container->Position().bottom - m_container->Position().top;
  return true;
}

bool ControlHost::SetByName(const std::string& assignment, std::string* error) {
  const std::size_t eq = assignment.find('=');
  if (eq == std::string::npos || eq == 0) {
    *error = "--set: '" + assignment + "' is not Name=Value";
    return false;
  }
  const std::string name = assignment.substr(0, eq), text = assignment.substr(eq + 1);
  std::u16string wide = Utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(m_control->GetIDsOfNames(GUID_NULL, names, 1, 0, &dispid))) {
    *error = "--set: " + name + " is not a property of the control";
    return false;
  }
  ComPtr<ITypeInfo> info;
  PutTarget put;
  if (FAILED(m_control->GetTypeInfo(0, 0, OutPtr(info))) || !FindPut(info.Get(), dispid, &put)) {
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
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&value, &named, 1, 1};
  UINT argError = 0;
  HRESULT hr = m_control->Invoke(dispid, GUID_NULL, 0, put.flags, &params, nullptr, nullptr, &argError);
  VariantClear(&value);
  if (FAILED(hr)) {
    *error = "--set: " + name + "=" + text + ": the control refused it (" +
             (hr == DISP_E_TYPEMISMATCH ? std::string("type mismatch") : Hex(hr)) + ")";
    return false;
  }
  return true;
}

bool ControlHost::ActivateOnce(std::string* error) {
  HRESULT hr = m_container->Activate({0, 0, m_width, m_height});
  m_container->PumpMessages();
  HRESULT off = m_container->Deactivate();
  m_container->PumpMessages();
  if (FAILED(hr) || FAILED(off)) {
    *error = "the control cannot be activated (" + Hex(FAILED(hr) ? hr : off) + ")";
    return false;
  }
  return true;
}

bool ControlHost::ProbePointer(int x, int y, std::vector<std::string>* events, std::string* error) {
  ComObject<EventRecorder>* recorder = nullptr;
  HRESULT hr = ComObject<EventRecorder>::CreateInstance(&recorder);
  if (FAILED(hr)) {
    *error = "out of memory";
    return false;
  }
  ComPtr<IDispatch> sink = static_cast<IDispatch*>(recorder);
  recorder->events = EventInterfaceInfo(m_control.Get());
  ComPtr<IConnectionPointContainer> points;
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  hr = m_control->QueryInterface(IID_IConnectionPointContainer, OutVoid(points));
  if (SUCCEEDED(hr)) hr = points->FindConnectionPoint(DIID__ISpectrel2Events, OutPtr(point));
  if (SUCCEEDED(hr)) hr = point->Advise(sink.Get(), &cookie);
  if (FAILED(hr)) {
    *error = "--probe: the control's events cannot be connected (" + Hex(hr) + ")";
    return false;
  }
  hr = m_container->Activate({0, 0, m_width, m_height});
  HWND window = m_container->ControlWindow();
  if (SUCCEEDED(hr) && window) {
    m_container->PumpMessages();
    const DWORD t = GetTickCount();
    UserInjectPointer(window, PointerAction::LeftDown, x, y, t);
    m_container->PumpMessages();
    UserInjectPointer(window, PointerAction::Move, x, y, t + 1);
    m_container->PumpMessages();
    UserInjectPointer(window, PointerAction::LeftUp, x, y, t + 2);
    m_container->PumpMessages();
  }
  m_container->Deactivate();
  m_container->PumpMessages();
  point->Unadvise(cookie);
  if (FAILED(hr) || !window) {
    *error = "--probe: the control cannot be activated (" + Hex(FAILED(hr) ? hr : E_FAIL) + ")";
    return false;
  }
  *events = recorder->lines;
  return true;
}

void ControlHost::SendBlock(const std::int16_t* samples, long long frames, int channels) {
  const long long values = frames * channels;
  if (!m_block || m_blockValues != values) {
    SafeArrayDestroy(m_block);
    m_block = SafeArrayCreateVector(VtI2, 0, static_cast<ULONG>(values));
    m_blockValues = values;
  }
  if (m_block && values > 0) std::memcpy(m_block->pvData, samples, static_cast<std::size_t>(values) * sizeof(std::int16_t));
  m_control->SendArray(&m_block);
}

void ControlHost::Tick() { m_control->_OnTimer(); }

HBITMAP ControlHost::Draw(std::string* error) {
  HRESULT hr = S_OK;
  HBITMAP bitmap = m_container->DrawViewToBitmap(m_width, m_height, {0, 0, m_width, m_height}, &hr);
  if (!bitmap || FAILED(hr)) {
    if (bitmap) DeleteObject(bitmap);
    *error = "the view cannot be drawn (" + Hex(FAILED(hr) ? hr : E_OUTOFMEMORY) + ")";
    return nullptr;
  }
  return bitmap;
}

std::vector<float> ControlHost::Shown(int channel) const {
  const float* levels = channel == 0 ? m_object->LeftDisplay() : m_object->RightDisplay();
  return std::vector<float>(levels, levels + m_object->AnalysisSize() / 2);
}

std::vector<float> ControlHost::Latest(int channel) const {
  const float* levels = channel == 0 ? m_object->LeftSamples() : m_object->RightSamples();
  return std::vector<float>(levels, levels + m_object->AnalysisSize() / 2);
}
