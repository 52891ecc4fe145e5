#include "component/Spectrel2.h"

#include <mutex>

#include "component/generated/Spectrel2Dispatch.h"
#include "component/generated/Spectrel2TypeLib.h"
#include "platform/gdi/Gdi.h"
#include "render/RenderPass.h"
#include "resources/SpectrelResources.h"

HINSTANCE Spectrel2ModuleInstance() {
  // Any address unique to this module serves as its handle; each module linking the control has
  // its own copy of this function and so its own handle and resources.
  static char token;
  static std::once_flag registered;
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(&token);
  std::call_once(registered, [instance] { RegisterSpectrelResources(instance); });
  return instance;
}

namespace {

constexpr CLSID kPropertyPages[] = {CLSID_StockColorPage, CLSID_StockFontPage};

// The dispatch table is read once per module from the embedded type library and shared by every
// object: it holds only the immutable description.
struct DispatchTable {
  HRESULT status = E_FAIL;
  ComPtr<ITypeInfo> info;
  std::unique_ptr<TypedDispatch<ISpectrel2>> dispatch;
};

const DispatchTable& Spectrel2Dispatch() {
  static const DispatchTable table = [] {
    DispatchTable t;
    ComPtr<ITypeLib> library;
    t.status = LoadTypeLibFromMemory(kSpectrel2TypeLib, kSpectrel2TypeLibSize, library.GetAddressOf());
    if (SUCCEEDED(t.status)) t.status = library->GetTypeInfoOfGuid(IID_ISpectrel2, t.info.GetAddressOf());
    if (SUCCEEDED(t.status))
      t.status = TypedDispatch<ISpectrel2>::Create(t.info.Get(), Spectrel2Invokers(), &t.dispatch);
    return t;
  }();
  return table;
}

}  // namespace

const ControlClassSettings& CSpectrel2::ClassSettings() {
  static const ControlClassSettings settings{
      &CLSID_Spectrel2,
      &DIID__ISpectrel2Events,
      u"OndrelSpectrel2 Class",
      u"OndrelSpectrel2",
      Spectrel2MiscStatus,
      // The render pass paints every pixel of the rectangle.
      VIEWSTATUS_OPAQUE | VIEWSTATUS_SOLIDBKGND,
      kPropertyPages,
      static_cast<ULONG>(std::size(kPropertyPages)),
      "OndrelSpectrel2Window",
      Spectrel2ModuleInstance(),
      // A new control is 2 × 1.5 inches (192 × 144 pixels at 96 pixels per inch) until the
      // container sets its extent.
      SIZEL{5080, 3810},
      Spectrel2MinimumWidth,
      Spectrel2MinimumHeight,
  };
  return settings;
}

CSpectrel2::CSpectrel2() : ControlBase(ClassSettings()) {}

CSpectrel2::~CSpectrel2() {
  m_tables.Release();
  if (m_ownsScaleFont && ScaleFontHandle()) DeleteObject(ScaleFontHandle());
  SetScaleFontHandle(nullptr);
}

// ---- IDispatch

HRESULT CSpectrel2::GetTypeInfoCount(UINT* pctinfo) {
  const DispatchTable& table = Spectrel2Dispatch();
  if (!table.dispatch) {
    if (pctinfo) *pctinfo = 0;
    return table.status;
  }
  return table.dispatch->GetTypeInfoCount(pctinfo);
}

HRESULT CSpectrel2::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  const DispatchTable& table = Spectrel2Dispatch();
  if (!table.dispatch) {
    if (ppTInfo) *ppTInfo = nullptr;
    return table.status;
  }
  return table.dispatch->GetTypeInfo(iTInfo, lcid, ppTInfo);
}

HRESULT CSpectrel2::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  const DispatchTable& table = Spectrel2Dispatch();
  if (!table.dispatch) return table.status;
  return table.dispatch->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT CSpectrel2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  const DispatchTable& table = Spectrel2Dispatch();
  if (!table.dispatch) return table.status;
  return table.dispatch->Invoke(this, dispIdMember, riid, lcid, wFlags, pDispParams, pVarResult, pExcepInfo,
                                puArgErr);
}

HRESULT CSpectrel2::GetClassTypeInfo(ITypeInfo** typeInfo) {
  ComPtr<ITypeLib> library;
  HRESULT hr = LoadTypeLibFromMemory(kSpectrel2TypeLib, kSpectrel2TypeLibSize, library.GetAddressOf());
  if (FAILED(hr)) return hr;
  return library->GetTypeInfoOfGuid(CLSID_Spectrel2, typeInfo);
}

// ---- ISpectrel2: enumerated getters take the engine's 32-bit values as they are

HRESULT CSpectrel2::get_VisType(VisTypeConstants* pVal) {
  LONG value = 0;
  HRESULT hr = CSpectrel2Engine::get_VisType(pVal ? &value : nullptr);
  if (SUCCEEDED(hr)) *pVal = static_cast<VisTypeConstants>(value);
  return hr;
}

HRESULT CSpectrel2::get_BorderStyle(BorderTypeConstants* pVal) {
  LONG value = 0;
  HRESULT hr = CSpectrel2Engine::get_BorderStyle(pVal ? &value : nullptr);
  if (SUCCEEDED(hr)) *pVal = static_cast<BorderTypeConstants>(value);
  return hr;
}

HRESULT CSpectrel2::get_ArrayChannels(ChannelsConstants* pVal) {
  LONG value = 0;
  HRESULT hr = CSpectrel2Engine::get_ArrayChannels(pVal ? &value : nullptr);
  if (SUCCEEDED(hr)) *pVal = static_cast<ChannelsConstants>(value);
  return hr;
}

HRESULT CSpectrel2::get_WindowFFTType(FFTWindowEnum* pVal) {
  LONG value = 0;
  HRESULT hr = CSpectrel2Engine::get_WindowFFTType(pVal ? &value : nullptr);
  if (SUCCEEDED(hr)) *pVal = static_cast<FFTWindowEnum>(value);
  return hr;
}

// FIXME: the scale font property needs the standard font object; until it is there both answer
// E_NOTIMPL.
HRESULT CSpectrel2::get_ScaleFont(IFontDisp** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;
}

HRESULT CSpectrel2::putref_ScaleFont(IFontDisp*) { return E_NOTIMPL; }

// ---- drawing

HRESULT CSpectrel2::Render(HDC target, const RECT& bounds) {
  RenderPassInfo info;
  HRESULT hr = RenderPass(*this, &m_tables, target, bounds, &info);
  if (info.createdScaleFont) m_ownsScaleFont = true;
  return hr;
}

HRESULT CSpectrel2::OnDraw(HDC target, const RECT& bounds) { return Render(target, bounds); }

HRESULT CSpectrel2::RequestRedraw() {
  if (IsInPlaceActive() && ControlWindow()) {
    FitPositionToExtent(PositionRect());
    HWND window = ControlWindow();
    if (!window) return S_OK;
    const RECT& pos = PositionRect();
    RECT bounds{0, 0, pos.right - pos.left, pos.bottom - pos.top};
    HDC dc = GetDC(window);
    HRESULT hr = Render(dc, bounds);
    ReleaseDC(window, dc);
    return hr;
  }
  FireViewChange();
  return S_OK;
}

// ---- activation hooks

void CSpectrel2::AfterInPlaceActivate(HRESULT) {
  // The gradient tables are built once per control, compatible with the window's surface.
  if (!m_tables.Built()) {
    HWND window = ControlWindow();
    HDC dc = GetDC(window);
    m_tables.Build(dc, ModuleInstance());
    ReleaseDC(window, dc);
  }
  // FIXME: the refresh timer starts here once it exists.
}

void CSpectrel2::BeforeInPlaceDeactivate() {
  // FIXME: the refresh timer stops here (waiting for its thread) once it exists.
}
