#include "component/Spectrel2.h"

#include <algorithm>
#include <mutex>

#include "OndrelSpectrel2Persistence.h"
#include "component/Spectrel2Proxy.h"
#include "platform/RectSpan.h"
#include "platform/com/Modules.h"
#include "platform/gdi/Gdi.h"
#include "render/GradientBars.h"
#include "render/RenderPass.h"
#include "resources/SpectrelResources.h"

HINSTANCE Spectrel2ModuleInstance() {
  // The handle of the module (or program) holding this code, as the loader knows it, so that a
  // host that loaded the module by path finds the same resources; each module linking the
  // control has its own copy of this function and so its own handle and resources.
  static char token;
  static std::once_flag registered;
  static const HINSTANCE instance = [] {
    HMODULE loaded = ModuleHandleFromAddress(&token);
    return loaded ? loaded : reinterpret_cast<HINSTANCE>(&token);
  }();
  std::call_once(registered, [] { RegisterSpectrelResources(instance); });
  return instance;
}

namespace {

// The dispatch table is read once per module from the module's own type library resource (the
// one registration registers) and shared by every object: it holds only the immutable
// description.
struct DispatchTable {
  HRESULT status = E_FAIL;
  ComPtr<ITypeLib> library;
  ComPtr<ITypeInfo> info;
  std::unique_ptr<TypeDispatch> dispatch;
};

const DispatchTable& ControlDispatchTable() {
  static const DispatchTable table = [] {
    DispatchTable t;
    t.status = LoadTypeLibFromModule(Spectrel2ModuleInstance(), t.library.GetAddressOf());
    if (SUCCEEDED(t.status)) t.status = t.library->GetTypeInfoOfGuid(IID_ISpectrel2, t.info.GetAddressOf());
    if (SUCCEEDED(t.status))
      t.status = TypeDispatch::Create(t.info.Get(), &t.dispatch);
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
      Spectrel2PropertyMap(),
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

CSpectrel2::CSpectrel2() : ControlBase(ClassSettings()) {
  RegisterConnectionPoint(&m_events);
  RegisterConnectionPoint(&m_propertyNotify);
}

CSpectrel2::~CSpectrel2() {
  m_events.UnadviseAll();
  m_propertyNotify.UnadviseAll();
  m_tables->Release();
  m_scaleFont.Release();
}

// ---- IDispatch

HRESULT CSpectrel2::GetTypeInfoCount(UINT* pctinfo) {
  const DispatchTable& table = ControlDispatchTable();
  if (!table.dispatch) {
    if (pctinfo) *pctinfo = 0;
    return table.status;
  }
  return table.dispatch->GetTypeInfoCount(pctinfo);
}

HRESULT CSpectrel2::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
  const DispatchTable& table = ControlDispatchTable();
  if (!table.dispatch) {
    if (ppTInfo) *ppTInfo = nullptr;
    return table.status;
  }
  return table.dispatch->GetTypeInfo(iTInfo, lcid, ppTInfo);
}

HRESULT CSpectrel2::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) {
  const DispatchTable& table = ControlDispatchTable();
  if (!table.dispatch) return table.status;
  return table.dispatch->GetIDsOfNames(riid, rgszNames, cNames, lcid, rgDispId);
}

HRESULT CSpectrel2::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
  const DispatchTable& table = ControlDispatchTable();
  if (!table.dispatch) return table.status;
  return table.dispatch->Invoke(static_cast<ISpectrel2*>(this), dispIdMember, riid, lcid, wFlags, pDispParams,
                                pVarResult, pExcepInfo, puArgErr);
}

HRESULT CSpectrel2::GetClassTypeInfo(ITypeInfo** typeInfo) {
  const DispatchTable& table = ControlDispatchTable();
  if (!table.library) {
    if (typeInfo) *typeInfo = nullptr;
    return table.status;
  }
  return table.library->GetTypeInfoOfGuid(CLSID_Spectrel2, typeInfo);
}

// ---- ScaleFont

namespace {

constexpr LONGLONG PointSizeUnitsPerInch = 720000;  // 1/10000 point
constexpr std::size_t MaxFaceNameChars = 1024;

std::u16string FaceFromAnsi(const char* face, std::size_t capacity) {
  std::u16string name;
  for (std::size_t i = 0; i < capacity && i < MaxFaceNameChars && face[i]; ++i)
    name.push_back(static_cast<char16_t>(static_cast<unsigned char>(face[i])));
  return name;
}

}  // namespace

// The getter describes the scale font handle in a new font object. Two cases the conversion
// leaves open are decided so that the value a host reads always saves and loads as what it is:
// before the first render pass (no handle yet) it describes the default scale font that pass
// will make, and for the default scale font itself it reports its 7 points, not the 6.75 its
// rounded pixel height would give back at 96 pixels per inch. Any other handle with a negative
// (character) height reports the point size of that height, positive, or, while it is the
// handle of the font object it came from, that object's exact size. So every saved stream
// carries a font record, and a control loaded from one saved before its first pass draws its
// labels with a font object of the default font's description, pixel for pixel as it would with
// its own default font. A null font record comes only from other software, and leaves the loading
// control's font as it is.
HRESULT CSpectrel2::get_ScaleFont(IFontDisp** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::u16string name;
  FONTDESC desc{};
  desc.cbSizeofstruct = sizeof(FONTDESC);
  HFONT handle = m_scaleFont.Handle();
  LOGFONTA logfont{};
  if (!handle || m_scaleFont.IsDefault()) {
    // The default scale font, as the control makes it for a pass.
    const FontPropertyDefault& font = Spectrel2Defaults::ScaleFont;
    name = FaceFromAnsi(font.face, std::char_traits<char>::length(font.face) + 1);
    desc.cySize.int64 = font.size;
    desc.sWeight = font.weight;
    desc.sCharset = font.charset;
  } else {
    if (GetObjectA(handle, sizeof logfont, &logfont) == 0) return E_FAIL;
    name = FaceFromAnsi(logfont.lfFaceName, LF_FACESIZE);
    HWND window = ControlWindow();
    HDC dc = GetDC(window);
    int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 0;
    if (dc) ReleaseDC(window, dc);
    if (dpi <= 0) dpi = ScreenDpiY();
    LONGLONG height = logfont.lfHeight < 0 ? -static_cast<LONGLONG>(logfont.lfHeight) : logfont.lfHeight;
    desc.cySize.int64 = static_cast<LONGLONG>(static_cast<ULONG>(height * PointSizeUnitsPerInch / dpi));
    // A handle still made from the font object's own description reports that description's
    // size, which the pixel height only approximates.
    HFONT objectHandle = nullptr;
    CY objectSize{};
    IFont* object = m_scaleFont.Object();
    if (object && SUCCEEDED(object->get_hFont(&objectHandle)) && objectHandle == handle &&
        SUCCEEDED(object->get_Size(&objectSize)))
      desc.cySize = objectSize;
    desc.sWeight = static_cast<SHORT>(std::clamp<LONG>(logfont.lfWeight, 0, FontMaxWeight));
    desc.sCharset = logfont.lfCharSet;
    desc.fItalic = logfont.lfItalic ? TRUE : FALSE;
    desc.fUnderline = logfont.lfUnderline ? TRUE : FALSE;
    desc.fStrikethrough = logfont.lfStrikeOut ? TRUE : FALSE;
  }
  desc.lpstrName = name.data();
  return OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(pVal));
}

HRESULT CSpectrel2::putref_ScaleFont(IFontDisp* newVal) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!newVal) return S_OK;
  ComPtr<IFont> font;
  HRESULT hr = newVal->QueryInterface(IID_IFont, OutVoid(font));
  if (FAILED(hr)) return hr;
  // The handle belongs to the font object, which stays referenced while the control draws with
  // it (see ScaleFont).
  hr = m_scaleFont.TakeFrom(std::move(font));
  if (FAILED(hr)) return hr;
  return RequestRedraw();
}

// ---- drawing

void CSpectrel2::TakeSnapshot(HDC target) {
  RenderSnapshot& s = m_snapshot;
  static_cast<Spectrel2PropertyRecord&>(s) = Properties();
  // What the mode draws: the shown levels of bins 0 … N/2 − 1, or the N samples; the right
  // channel only where it is drawn. The vectors keep their memory from pass to pass.
  const bool spectrum = IsSpectrumMode(s.visType);
  const std::size_t count = static_cast<std::size_t>(spectrum ? s.windowArraySize / 2 : s.windowArraySize);
  const float* left = spectrum ? m_analysis.LeftDisplay() : m_analysis.LeftSamples();
  const float* right = spectrum ? m_analysis.RightDisplay() : m_analysis.RightSamples();
  s.left.assign(left, left + count);
  if (s.arrayChannels == STEREO) {
    s.right.assign(right, right + count);
  } else {
    s.right.clear();
  }
  s.labelSize = SIZE{0, 0};
  s.scaleFont = nullptr;
  if (!s.scaleXVisible && !s.scaleYVisible) return;
  // The label margins are "-00" in the default font of a surface like the pass's own, and the
  // default scale font is made at that surface's resolution, the first time a pass shows a scale.
  // That surface has the target's resolution, and its default font depends on nothing else: the
  // measure is taken again only when the resolution changes.
  const SIZE dpi{GetDeviceCaps(target, LOGPIXELSX), GetDeviceCaps(target, LOGPIXELSY)};
  if (!m_labelMeasured || dpi.cx != m_labelDpi.cx || dpi.cy != m_labelDpi.cy || !m_scaleFont.Handle()) {
    HDC surface = CreateCompatibleDC(target);
    if (!surface) return;
    m_labelSize = MeasureLabelText(surface);
    m_labelDpi = dpi;
    m_labelMeasured = true;
    m_scaleFont.MakeDefault(surface);
    DeleteDC(surface);
  }
  // Making the default scale font notifies no property-change sink: ScaleFont already described
  // this font before it existed, so no property a container can read has changed, and a
  // notification would only make containers think the document changed.
  s.labelSize = m_labelSize;
  s.scaleFont = m_scaleFont.Handle();
}

void CSpectrel2::Render(HDC target, const RECT& bounds) {
  const long long width = static_cast<long long>(bounds.right) - bounds.left;
  const long long height = static_cast<long long>(bounds.bottom) - bounds.top;
  // Bounds of no width or height have nothing to show, and need no font or table.
  if (width <= 0 || height <= 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return;
  TakeSnapshot(target);
  CoverTables(static_cast<int>(width), static_cast<int>(height), target);
  RenderPass(m_snapshot, m_tables.get(), target, bounds, &m_renderCache);
}

void CSpectrel2::CoverTables(int width, int height, HDC reference) {
  if (!IsBarMode(m_snapshot.visType)) return;
  const PlotLayout layout = ComputePlotLayout(m_snapshot, width, height, m_snapshot.labelSize);
  const int table = m_snapshot.visType - vtFFTFire;
  if (layout.plotWidth <= 0 || layout.plotHeight <= 0 || m_tables->Covers(table, layout.plotHeight)) return;
  if (m_tables.use_count() > 1 && m_tables->Built() && layout.plotHeight < GradientTables::MaxSize) {
    // Pictures are drawing from these tables: new ones, built as these were, grow instead.
    auto fresh = std::make_shared<GradientTables>();
    fresh->Build(reference, ModuleInstance());
    if (fresh->Built()) m_tables = std::move(fresh);
  }
  CoverGradientTable(*m_tables, m_snapshot, width, height, reference);
}

HRESULT CSpectrel2::TakePicture(LONG width, LONG height, ISpectrel2Picture** picture) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!picture) return E_POINTER;
  *picture = nullptr;
  constexpr LONG Largest = 32767;
  if (width <= 0 || height <= 0 || width > Largest || height > Largest) return E_INVALIDARG;
  // Taken as a pass into a picture of the container's kind would take it: a surface compatible
  // with the screen.
  HDC screen = GetDC(nullptr);
  TakeSnapshot(screen);
  CoverTables(width, height, screen);
  ReleaseDC(nullptr, screen);
  if (!m_pictureCaches) {
    const HRESULT hr = TryAllocate([&] { m_pictureCaches = std::make_shared<PictureCaches>(); });
    if (FAILED(hr)) return hr;
  }
  return CSpectrel2Picture::Create(m_snapshot, m_tables, m_pictureCaches, width, height, picture);
}

HRESULT CSpectrel2::OnDraw(HDC target, const RECT& bounds) {
  Render(target, bounds);
  return S_OK;
}

HRESULT CSpectrel2::RequestRedraw() {
  if (IsInPlaceActive() && ControlWindow()) {
    FitPositionToExtent(PositionRect());
    HWND window = ControlWindow();
    if (!window) return S_OK;
    const RECT& pos = PositionRect();
    RECT bounds{0, 0, SaturatedSpan(pos.left, pos.right), SaturatedSpan(pos.top, pos.bottom)};
    HDC dc = GetDC(window);
    Render(dc, bounds);
    ReleaseDC(window, dc);
    return S_OK;
  }
  FireViewChange();
  return S_OK;
}

// ---- the window's own messages and events

bool CSpectrel2::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  return HandleControlMessage(*this, msg, wParam, lParam, result);
}

HRESULT CSpectrel2::AdviseQuickActivateSinks(IUnknown* eventSink, IPropertyNotifySink* notifySink,
                                             DWORD* eventCookie, DWORD* notifyCookie) {
  *eventCookie = 0;
  *notifyCookie = 0;
  // A sink that cannot connect leaves its cookie 0; quick activation goes on without it.
  if (eventSink) m_events.Advise(eventSink, eventCookie);
  if (notifySink) m_propertyNotify.Advise(notifySink, notifyCookie);
  return S_OK;
}

// ---- activation hooks

void CSpectrel2::AfterInPlaceActivate(HRESULT) {
  // The gradient tables are built once per control, compatible with the window's surface.
  if (!m_tables->Built()) {
    HWND window = ControlWindow();
    HDC dc = GetDC(window);
    m_tables->Build(dc, ModuleInstance());
    ReleaseDC(window, dc);
  }
  // An active control may be driven from other threads: its interfaces' proxies are there for
  // the references a host marshals to them.
  RegisterSpectrel2Proxy();
  // The timer starts whatever the framework's status was; a second activation while it runs
  // only sets the interval again.
  Start(RefreshIntervalMs);
}

void CSpectrel2::BeforeInPlaceDeactivate() {
  // First the timer, running a tick that is already due; then the framework's deactivation.
  Stop();
}
