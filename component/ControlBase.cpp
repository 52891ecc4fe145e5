#include "component/ControlBase.h"

#include <cstdio>

#include "platform/RectSpan.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/Himetric.h"

std::string ControlWindowClassName(const ControlClassSettings& settings) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ":%p", static_cast<void*>(settings.instance));
  return std::string(settings.windowClassName) + suffix;
}

ControlBase::ControlBase(const ControlClassSettings& settings)
    : m_settings(settings),
      m_windowClass(ControlWindowClassName(settings)),
      m_extent(settings.initialExtent) {}

ControlBase::~ControlBase() {
  // A container that lets go without deactivating must not leave a window whose procedure would
  // reach a destroyed object.
  DestroyControlWindow();
}

// ---- default hooks

bool ControlBase::ProcessWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) { return false; }
void ControlBase::AfterInPlaceActivate(HRESULT) {}
void ControlBase::BeforeInPlaceDeactivate() {}
HRESULT ControlBase::GetClassTypeInfo(ITypeInfo** typeInfo) {
  if (typeInfo) *typeInfo = nullptr;
  return E_NOTIMPL;
}
HRESULT ControlBase::AdviseQuickActivateSinks(IUnknown*, IPropertyNotifySink*, DWORD* eventCookie,
                                              DWORD* notifyCookie) {
  *eventCookie = 0;
  *notifyCookie = 0;
  return S_OK;
}

// ---- screen and extent

int ControlBase::ScreenDpiX() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

int ControlBase::ScreenDpiY() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// An extent that comes to fewer pixels than the control's minimum is raised to the minimum,
// converted back to HIMETRIC; each dimension on its own, and one that is large enough keeps the
// exact value the container gave.
void ControlBase::ApplyMinimumSize(SIZEL* size) const {
  int dpiX = ScreenDpiX();
  int dpiY = ScreenDpiY();
  if (HimetricToPixels(size->cx, dpiX) < m_settings.minimumWidth)
    size->cx = PixelsToHimetric(m_settings.minimumWidth, dpiX);
  if (HimetricToPixels(size->cy, dpiY) < m_settings.minimumHeight)
    size->cy = PixelsToHimetric(m_settings.minimumHeight, dpiY);
}

// An extent beyond the largest comes down to it, each dimension on its own.
void ControlBase::ApplyMaximumSize(SIZEL* size) const {
  int dpiX = ScreenDpiX();
  int dpiY = ScreenDpiY();
  if (HimetricToPixels(size->cx, dpiX) > MaxExtentPixels) size->cx = PixelsToHimetric(MaxExtentPixels, dpiX);
  if (HimetricToPixels(size->cy, dpiY) > MaxExtentPixels) size->cy = PixelsToHimetric(MaxExtentPixels, dpiY);
}

HRESULT ControlBase::FitPositionToExtent(RECT position) {
  int width = HimetricToPixels(m_extent.cx, ScreenDpiX());
  int height = HimetricToPixels(m_extent.cy, ScreenDpiY());
  if (SaturatedSpan(position.top, position.bottom) == height && SaturatedSpan(position.left, position.right) == width) {
    m_posRect = position;
    return S_OK;
  }
  position.right = SaturatedEdge(position.left, width);
  position.bottom = SaturatedEdge(position.top, height);
  HRESULT hr = SetObjectRects(&position, &position);
  ReportPositionToSite(position);
  return hr;
}

void ControlBase::ReportPositionToSite(const RECT& position) {
  if (m_inPlaceSite && m_inPlaceActive) m_inPlaceSite->OnPosRectChange(&position);
}

// ---- view change

void ControlBase::FireViewChange() {
  if (m_inPlaceActive) {
    // Active without a window yet: nothing to draw into, and the container draws nothing either.
    if (m_window) InvalidateRect(m_window, nullptr, FALSE);
    return;
  }
  SendOnViewChange(DVASPECT_CONTENT);
}

void ControlBase::SendOnViewChange(DWORD aspect) {
  if (m_viewSink && (m_viewAspects & aspect)) {
    ComPtr<IAdviseSink> sink = m_viewSink;
    if (m_viewAdvf & ADVF_ONLYONCE) m_viewSink = nullptr;
    sink->OnViewChange(aspect, -1);
  }
  if (aspect == DVASPECT_CONTENT) SendOnDataChange();
}

void ControlBase::SendToObjectSinks(void (IAdviseSink::*notify)()) {
  // A sink may unadvise from inside its notification; walk a copy.
  std::vector<ObjectAdvise> sinks = m_objectSinks;
  for (auto& entry : sinks) (entry.sink.Get()->*notify)();
}

// ---- window

bool ControlBase::RegisterWindowClass() {
  WNDCLASS existing{};
  if (::GetClassInfo(m_settings.instance, m_windowClass.c_str(), &existing)) return true;
  WNDCLASS wc{};
  wc.style = ControlClassStyle;
  wc.lpfnWndProc = &ControlBase::ControlWindowProc;
  wc.hInstance = m_settings.instance;
  // The window colour as the class background, in the platform's "system colour + 1" form.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = m_windowClass.c_str();
  return ::RegisterClass(&wc) != 0;
}

LRESULT ControlBase::ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<ControlBase*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!self && (msg == WM_NCCREATE || msg == WM_CREATE)) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    self = static_cast<ControlBase*>(create->lpCreateParams);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->m_window = hwnd;
  }
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    if (self->m_window == hwnd) self->m_window = nullptr;
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  // A host that answers an event by releasing the control (closing its container, say) must
  // not free it under the message still being handled: the rest of it still reaches the control.
  ComPtr<IUnknown> alive(self->GetControllingUnknown());
  LRESULT result = 0;
  if (self->HandleWindowMessage(msg, wParam, lParam, &result)) return result;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool ControlBase::HandleWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  ONDREL_CHECK_THREAD(m_owner);
  switch (msg) {
    case WM_PAINT:
      if (!m_window) return false;
      OnPaint(wParam);
      *result = 0;
      return true;
    case WM_SETFOCUS:
    case WM_MOUSEACTIVATE:
      // A click or focus on an in-place active control makes it the UI-active object; the message
      // then goes on to the control and the default processing.
      if (m_inPlaceActive && !m_uiActive) InPlaceActivate(OLEIVERB_UIACTIVATE);
      if (msg == WM_SETFOCUS && m_clientSite) {
        ComPtr<IOleControlSite> controlSite;
        if (SUCCEEDED(m_clientSite.As(&controlSite))) controlSite->OnFocus(TRUE);
      }
      break;
    case WM_KILLFOCUS:
      if (m_clientSite) {
        ComPtr<IOleControlSite> controlSite;
        if (SUCCEEDED(m_clientSite.As(&controlSite))) controlSite->OnFocus(FALSE);
      }
      break;
    default:
      break;
  }
  return ProcessWindowMessage(msg, wParam, lParam, result);
}

void ControlBase::OnPaint(WPARAM wParam) {
  RECT client{0, 0, 0, 0};
  GetClientRect(m_window, &client);
  // A paint message may carry the surface to paint in; otherwise the window's own paint cycle.
  if (wParam) {
    OnDraw(reinterpret_cast<HDC>(wParam), client);
    return;
  }
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(m_window, &ps);
  if (dc) OnDraw(dc, client);
  EndPaint(m_window, &ps);
}

void ControlBase::DestroyControlWindow() {
  if (!m_window) return;
  HWND window = m_window;
  m_window = nullptr;
  SetWindowLongPtr(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

// ---- in-place activation

static bool VerbActivatesUI(LONG verb) {
  return verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY || verb == OLEIVERB_SHOW;
}

HRESULT ControlBase::InPlaceActivate(LONG verb) {
  ONDREL_CHECK_THREAD(m_owner);
  // Without a client site there is no container to activate in.
  if (!m_clientSite) return E_UNEXPECTED;
  if (!m_inPlaceSite) {
    if (FAILED(m_clientSite.As(&m_inPlaceSite))) return E_FAIL;
  }
  if (!m_inPlaceActive) {
    HRESULT hr = m_inPlaceSite->CanInPlaceActivate();
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
    m_inPlaceActive = true;
    m_inPlaceSite->OnInPlaceActivate();
  }

  HWND parent = nullptr;
  if (m_inPlaceSite->GetWindow(&parent) == S_OK && parent) {
    RECT pos{0, 0, 0, 0};
    RECT clip{0, 0, 0, 0};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof(frameInfo);
    m_frame = nullptr;
    m_document = nullptr;
    m_inPlaceSite->GetWindowContext(m_frame.GetAddressOf(), m_document.GetAddressOf(), &pos, &clip,
                                    &frameInfo);
    if (m_window) {
      ShowWindow(m_window, SW_SHOW);
    } else {
      m_posRect = pos;
      HWND window = nullptr;
      if (RegisterWindowClass())
        window = CreateWindowEx(0, m_windowClass.c_str(), nullptr, ControlWindowStyle, pos.left,
                                pos.top, SaturatedSpan(pos.left, pos.right), SaturatedSpan(pos.top, pos.bottom), parent, nullptr,
                                m_settings.instance, this);
      if (!window) {
        // Undo the activation the site already heard of.
        m_inPlaceActive = false;
        m_inPlaceSite->OnInPlaceDeactivate();
        m_frame = nullptr;
        m_document = nullptr;
        return E_FAIL;
      }
      m_window = window;
      SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    SetObjectRects(&pos, &clip);
  }

  if (VerbActivatesUI(verb) && !(m_settings.miscStatusContent & OLEMISC_NOUIACTIVATE)) {
    HRESULT hr = UIActivate();
    if (FAILED(hr)) return hr;
  }
  m_clientSite->ShowObject();
  return S_OK;
}

HRESULT ControlBase::UIActivate() {
  if (m_uiActive) return S_OK;
  m_uiActive = true;
  HRESULT hr = m_inPlaceSite->OnUIActivate();
  if (FAILED(hr)) {
    m_uiActive = false;
    return hr;
  }
  if (m_window && GetFocus() != m_window) SetFocus(m_window);
  IOleInPlaceActiveObject* active = this;
  if (m_document) m_document->SetActiveObject(active, nullptr);
  if (m_frame) m_frame->SetActiveObject(active, nullptr);
  if (m_document) m_document->SetBorderSpace(nullptr);
  if (m_frame) m_frame->SetBorderSpace(nullptr);
  return S_OK;
}

// ---- IOleInPlaceObject

HRESULT ControlBase::InPlaceDeactivate() {
  ONDREL_CHECK_THREAD(m_owner);
  BeforeInPlaceDeactivate();
  if (!m_inPlaceActive) return S_OK;
  if (m_uiActive) UIDeactivate();
  m_inPlaceActive = false;
  DestroyControlWindow();
  m_frame = nullptr;
  m_document = nullptr;
  // The site is asked for again at the next activation; holding it would tie the two together.
  ComPtr<IOleInPlaceSite> site = std::move(m_inPlaceSite);
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT ControlBase::UIDeactivate() {
  ONDREL_CHECK_THREAD(m_owner);
  if (!m_inPlaceActive || !m_uiActive) return S_OK;
  m_uiActive = false;
  if (m_frame) m_frame->SetActiveObject(nullptr, nullptr);
  if (m_document) m_document->SetActiveObject(nullptr, nullptr);
  if (m_inPlaceSite) m_inPlaceSite->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT ControlBase::SetObjectRects(LPCRECT posRect, LPCRECT clipRect) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!posRect || !clipRect) return E_POINTER;
  m_posRect = *posRect;
  // The window takes the whole position rectangle; the window layer has no clip regions, and a
  // parent clips its children to its own client area anyway.
  if (m_window)
    SetWindowPos(m_window, nullptr, m_posRect.left, m_posRect.top, SaturatedSpan(m_posRect.left, m_posRect.right),
                 SaturatedSpan(m_posRect.top, m_posRect.bottom), SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

// No undo state is ever kept.
HRESULT ControlBase::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT ControlBase::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (!result) return E_POINTER;
  *result = 0;
  return HandleWindowMessage(msg, wParam, lParam, result) ? S_OK : S_FALSE;
}

// The control registers no drop target.
HRESULT ControlBase::GetDropTarget(IDropTarget** dropTarget) {
  if (!dropTarget) return E_POINTER;
  *dropTarget = nullptr;
  return E_NOTIMPL;
}

// ---- IOleWindow

HRESULT ControlBase::GetWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = m_window;
  return m_window ? S_OK : E_FAIL;
}

// The control has no context help mode.
HRESULT ControlBase::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

// ---- IOleInPlaceActiveObject: no accelerators, no frame tools, nothing modal.

HRESULT ControlBase::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT ControlBase::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT ControlBase::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT ControlBase::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT ControlBase::EnableModeless(BOOL) { return S_OK; }
