#include "tools/container/Container.h"

#include "platform/com/Memory.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/Himetric.h"

namespace {

constexpr char ParentClassName[] = "SpectrelContainerWindow";

LRESULT ParentWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The address of a static variable serves as an instance handle that nothing else in the process
// has, which keeps the window class apart from one of the same name registered elsewhere.
HINSTANCE ContainerInstance() {
  static char token;
  return reinterpret_cast<HINSTANCE>(&token);
}

bool RegisterParentClass() {
  WNDCLASS existing{};
  // Every container comes through here, and registering the class a second time would fail, so an
  // existing one counts as success.
  if (GetClassInfo(ContainerInstance(), ParentClassName, &existing)) return true;
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = &ParentWindowProc;
  wc.hInstance = ContainerInstance();
  // Windows takes a system colour as a class brush only with 1 added, so that colour 0 is not
  // mistaken for no brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = ParentClassName;
  return RegisterClass(&wc) != 0;
}

}  // namespace

// The container's side of the conversation: client site, in-place site and frame, control site
// and advise sink in one object. It outlives nothing: the container cuts it loose when it goes.
class ContainerSiteImpl : public ComObjectRoot,
                          public IOleClientSite,
                          public IOleInPlaceSite,
                          public IOleInPlaceFrame,
                          public IOleControlSite,
                          public IAdviseSink {
 public:
  // IOleWindow is a base of both the in-place site and the frame, so a direct cast to it would be
  // ambiguous. The VIA entries name the path to take.
  ONDREL_BEGIN_INTERFACE_TABLE(ContainerSiteImpl)
  ONDREL_INTERFACE_ENTRY(IOleClientSite)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceSite)
  ONDREL_INTERFACE_ENTRY_VIA(IOleWindow, IOleInPlaceSite)
  ONDREL_INTERFACE_ENTRY(IOleInPlaceFrame)
  ONDREL_INTERFACE_ENTRY_VIA(IOleInPlaceUIWindow, IOleInPlaceFrame)
  ONDREL_INTERFACE_ENTRY(IOleControlSite)
  ONDREL_INTERFACE_ENTRY(IAdviseSink)
  ONDREL_END_INTERFACE_TABLE()

  HWND parent = nullptr;
  // The control's rectangle in the parent window, as last set by Activate, by Resize or by the
  // control through OnPosRectChange. GetWindowContext hands it out.
  RECT position{0, 0, 0, 0};
  // When false, a position change is still recorded and stored but not passed back to the control.
  bool applyPositionChanges = true;
  // Cleared when the container goes. A control that still holds the site is then refused in-place
  // activation.
  bool attached = true;
  ContainerRecord record;
  IUnknown* control = nullptr;  // not counted; cleared when the container lets go

  // ---- IOleClientSite
  STDMETHOD(SaveObject)() override {
    // OnSave adds to the same counter, so saves counts requests to save and notices of a save
    // together.
    ++record.saves;
    return S_OK;
  }
  STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker** moniker) override {
    // The result is cleared even though the call fails, as COM asks, so that a caller never sees a
    // stale pointer.
    if (moniker) *moniker = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(GetContainer)(IOleContainer** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD(ShowObject)() override {
    ++record.showObjects;
    return S_OK;
  }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  // ---- IOleWindow (site and frame)
  STDMETHOD(GetWindow)(HWND* hwnd) override {
    if (!hwnd) return E_POINTER;
    *hwnd = parent;
    return parent ? S_OK : E_FAIL;
  }
  STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }

  // ---- IOleInPlaceSite
  STDMETHOD(CanInPlaceActivate)() override { return attached && parent ? S_OK : S_FALSE; }
  STDMETHOD(OnInPlaceActivate)() override {
    ++record.inPlaceActivations;
    return S_OK;
  }
  STDMETHOD(OnUIActivate)() override {
    ++record.uiActivations;
    return S_OK;
  }
  STDMETHOD(GetWindowContext)(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT posRect,
                              LPRECT clipRect, LPOLEINPLACEFRAMEINFO frameInfo) override {
    if (!frame || !document || !posRect || !clipRect || !frameInfo) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The caller receives a counted reference to the frame and has to release it.
    static_cast<IOleInPlaceFrame*>(this)->AddRef();
    *document = nullptr;  // the frame is the document window
    *posRect = position;
    *clipRect = position;
    frameInfo->fMDIApp = FALSE;
    frameInfo->hwndFrame = parent;
    frameInfo->haccel = nullptr;
    frameInfo->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHOD(Scroll)(SIZE) override { return E_NOTIMPL; }
  STDMETHOD(OnUIDeactivate)(BOOL) override {
    ++record.uiDeactivations;
    return S_OK;
  }
  STDMETHOD(OnInPlaceDeactivate)() override {
    ++record.inPlaceDeactivations;
    return S_OK;
  }
  STDMETHOD(DiscardUndoState)() override { return E_NOTIMPL; }
  STDMETHOD(DeactivateAndUndo)() override { return E_NOTIMPL; }
  STDMETHOD(OnPosRectChange)(LPCRECT posRect) override {
    if (!posRect) return E_POINTER;
    record.positionChanges.push_back(*posRect);
    // The wish is recorded and taken over as it is, with no limits set by the container.
    position = *posRect;
    if (applyPositionChanges && control) {
      ComPtr<IOleInPlaceObject> inPlace;
      // The control moves only when SetObjectRects tells it to; its own request changes nothing by
      // itself. The same rectangle serves as position and clip, so nothing is cut off.
      if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, OutVoid(inPlace))))
        inPlace->SetObjectRects(posRect, posRect);
    }
    return S_OK;
  }

  // ---- IOleInPlaceUIWindow, IOleInPlaceFrame: no tools, menus or status line
  STDMETHOD(GetBorder)(LPRECT border) override {
    if (!border) return E_POINTER;
    return GetClientRect(parent, border) ? S_OK : E_FAIL;
  }
  STDMETHOD(RequestBorderSpace)(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHOD(SetBorderSpace)(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHOD(SetActiveObject)(IOleInPlaceActiveObject* activeObject, LPCOLESTR) override {
    record.activeObject = activeObject;
    return S_OK;
  }
  STDMETHOD(InsertMenus)(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHOD(SetMenu)(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHOD(RemoveMenus)(HMENU) override { return S_OK; }
  STDMETHOD(SetStatusText)(LPCOLESTR) override { return S_OK; }
  STDMETHOD(EnableModeless)(BOOL) override { return S_OK; }
  // S_FALSE says that the frame did not use the key, so the control goes on handling it.
  STDMETHOD(TranslateAccelerator)(LPMSG, WORD) override { return S_FALSE; }

  // ---- IOleControlSite
  STDMETHOD(OnControlInfoChanged)() override { return S_OK; }
  STDMETHOD(LockInPlaceActive)(BOOL) override { return S_OK; }
  // The parameter hides the member of the same name; the line below clears the caller's pointer
  // and leaves the site's link alone.
  STDMETHOD(GetExtendedControl)(IDispatch** control) override {
    if (control) *control = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(TransformCoords)(POINTL*, POINTF*, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(TranslateAccelerator)(LPMSG, DWORD) override { return S_FALSE; }
  STDMETHOD(OnFocus)(BOOL) override { return S_OK; }
  STDMETHOD(ShowPropertyFrame)() override { return E_NOTIMPL; }

  // ---- IAdviseSink
  STDMETHOD_(void, OnDataChange)(FORMATETC*, STGMEDIUM*) override { ++record.dataChanges; }
  STDMETHOD_(void, OnViewChange)(DWORD aspect, LONG lindex) override {
    ++record.viewChanges;
    record.lastViewAspect = aspect;
    record.lastViewIndex = lindex;
  }
  STDMETHOD_(void, OnRename)(IMoniker*) override {}
  STDMETHOD_(void, OnSave)() override { ++record.saves; }
  STDMETHOD_(void, OnClose)() override { ++record.closes; }

 protected:
  // Both are protected, so the site exists only through a derived class such as ComObjectNoLock,
  // and its life ends by Release and not by a direct delete.
  ContainerSiteImpl() = default;
  ~ContainerSiteImpl() = default;
};


SpectrelContainer::SpectrelContainer(int width, int height) {
  if (RegisterParentClass())
    m_parent = CreateWindowEx(0, ParentClassName, "Spectrel", WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr,
                              nullptr, ContainerInstance(), nullptr);
  // The site does not keep a module of controls loaded.
  ComObjectNoLock<ContainerSiteImpl>* site = nullptr;
  if (SUCCEEDED(ComObjectNoLock<ContainerSiteImpl>::CreateInstance(&site))) {
    // This is the container's own reference, given up in the destructor.
    site->AddRef();
    site->parent = m_parent;
    m_site = site;
  }
}

SpectrelContainer::~SpectrelContainer() {
  // The control is closed first, while its site and the parent window are still there for it to
  // call and to take its own window down in.
  Close();
  if (m_site) {
    // A control kept alive by someone else may still hold the site, so the site is cut off before
    // the container's reference goes.
    m_site->attached = false;
    m_site->control = nullptr;
    m_site->Release();
    m_site = nullptr;
  }
  if (m_parent) DestroyWindow(m_parent);
  // Handles the messages that destroying the windows left in this thread's queue.
  PumpMessages();
}

HRESULT SpectrelContainer::Create(IClassFactory* factory, IUnknown* outer) {
  if (!factory) return E_POINTER;
  ComPtr<IUnknown> control;
  // With an outer object COM allows only IUnknown to be asked for at creation; the other
  // interfaces are queried for later.
  HRESULT hr = factory->CreateInstance(outer, IID_IUnknown, OutVoid(control));
  if (FAILED(hr)) return hr;
  // An aggregated control answers through its outer object.
  return Attach(outer ? outer : control.Get());
}

HRESULT SpectrelContainer::Create(GetClassObjectProc getClassObject, REFCLSID clsid) {
  if (!getClassObject) return E_POINTER;
  ComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(clsid, IID_IClassFactory, OutVoid(factory));
  if (FAILED(hr)) return hr;
  return Create(factory.Get());
}

HRESULT SpectrelContainer::Attach(IUnknown* control) {
  if (!control) return E_POINTER;
  m_control = control;
  // The site gets a plain pointer. A counted one would form a cycle with the reference that a
  // control holds to its client site, and neither would ever go.
  if (m_site) m_site->control = control;
  return S_OK;
}

HRESULT SpectrelContainer::Embed() {
  auto object = Query<IOleObject>();
  if (!object || !m_site) return E_NOINTERFACE;
  HRESULT hr = object->SetClientSite(m_site);
  if (FAILED(hr)) return hr;
  // The advise connection is optional: a control without IViewObject is still embedded, but its
  // view changes are not recorded.
  if (auto view = Query<IViewObject>()) view->SetAdvise(DVASPECT_CONTENT, 0, m_site);
  return S_OK;
}

HRESULT SpectrelContainer::Activate(const RECT& position, LONG verb) {
  auto object = Query<IOleObject>();
  if (!object || !m_site) return E_NOINTERFACE;
  // Set before the verb, because the control asks GetWindowContext for its rectangle while it is
  // being activated.
  m_site->position = position;
  return object->DoVerb(verb, nullptr, m_site, -1, m_parent, &position);
}

HRESULT SpectrelContainer::Deactivate() {
  auto inPlace = Query<IOleInPlaceObject>();
  if (!inPlace) return E_NOINTERFACE;
  return inPlace->InPlaceDeactivate();
}

HRESULT SpectrelContainer::Resize(int width, int height) {
  auto object = Query<IOleObject>();
  if (!object || !m_site) return E_NOINTERFACE;
  HDC screen = GetDC(nullptr);
  int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  SIZEL extent{PixelsToHimetric(width, dpiX), PixelsToHimetric(height, dpiY)};
  HRESULT hr = object->SetExtent(DVASPECT_CONTENT, &extent);
  if (FAILED(hr)) return hr;
  hr = object->GetExtent(DVASPECT_CONTENT, &extent);
  if (FAILED(hr)) return hr;
  RECT position = m_site->position;
  position.right = position.left + HimetricToPixels(extent.cx, dpiX);
  position.bottom = position.top + HimetricToPixels(extent.cy, dpiY);
  return ApplyPosition(position);
}

HRESULT SpectrelContainer::Place(const RECT& position) {
  if (!m_site) return E_UNEXPECTED;
  if (m_parent)
    SetWindowPos(m_parent, nullptr, 0, 0, position.right, position.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return ApplyPosition(position);
}

HRESULT SpectrelContainer::ApplyPosition(const RECT& position) {
  m_site->position = position;
  if (auto inPlace = Query<IOleInPlaceObject>()) {
    HWND window = nullptr;
    if (SUCCEEDED(inPlace->GetWindow(&window))) return inPlace->SetObjectRects(&position, &position);
  }
  return S_OK;
}

HRESULT SpectrelContainer::DrawView(HDC target, const RECT& bounds) {
  auto view = Query<IViewObject>();
  if (!view) return E_NOINTERFACE;
  RECTL area = bounds;
  return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, target, &area, nullptr, nullptr, 0);
}

// The caller owns the bitmap and must delete it. It is returned even when drawing failed, so only
// status tells whether the picture is good; bounds places the control and need not fill the
// bitmap.
HBITMAP SpectrelContainer::DrawViewToBitmap(int width, int height, const RECT& bounds, HRESULT* status) {
  HBITMAP bitmap = GdiCreateBitmap(width, height);
  HDC dc = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
  // This value stands when the bitmap or the device context cannot be made; otherwise the result
  // of DrawView replaces it.
  HRESULT hr = E_OUTOFMEMORY;
  if (dc) {
    HGDIOBJ previous = SelectObject(dc, bitmap);
    hr = DrawView(dc, bounds);
    SelectObject(dc, previous);
    DeleteDC(dc);
  }
  if (status) *status = hr;
  if (!dc && bitmap) {
    DeleteObject(bitmap);
    bitmap = nullptr;
  }
  return bitmap;
}

HRESULT SpectrelContainer::Close() {
  // A repeated call does nothing, so the destructor can follow an explicit Close.
  if (!m_control) return S_OK;
  HRESULT hr = S_OK;
  if (auto object = Query<IOleObject>()) {
    // The control is closed while the site is still connected, so that its closing notices reach
    // the record. Only then are the advise connection and the client site taken away. The result
    // of this call is what the method returns.
    hr = object->Close(OLECLOSE_NOSAVE);
    if (auto view = Query<IViewObject>()) view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    object->SetClientSite(nullptr);
  }
  // The site's uncounted pointer is cleared before the counted one is let go, so it never points
  // to a control that has been destroyed.
  if (m_site) m_site->control = nullptr;
  m_control = nullptr;
  PumpMessages();
  return hr;
}

// Empties the queue without waiting for more and returns the number of messages dispatched; a quit
// request is not counted.
int SpectrelContainer::PumpMessages() {
  int count = 0;
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Leave the quit request for the host's own loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      // Without leaving the loop here, the quit request just posted would be fetched and posted
      // again for ever.
      break;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    ++count;
  }
  return count;
}

void SpectrelContainer::ShowParentWindow() {
  if (m_parent) ShowWindow(m_parent, SW_SHOW);
}

void SpectrelContainer::SetApplyPositionChanges(bool apply) {
  if (m_site) m_site->applyPositionChanges = apply;
}

// Null when there is no control or it reports no window.
HWND SpectrelContainer::ControlWindow() const {
  auto window = Query<IOleWindow>();
  HWND hwnd = nullptr;
  if (window && SUCCEEDED(window->GetWindow(&hwnd))) return hwnd;
  return nullptr;
}

const RECT& SpectrelContainer::Position() const { return m_site->position; }
// The record belongs to the site, so it can still be read after Close, until the container itself
// goes. These accessors need the site that the constructor made.
const ContainerRecord& SpectrelContainer::Record() const { return m_site->record; }
ContainerRecord& SpectrelContainer::Record() { return m_site->record; }
// The pointer is returned without a reference of its own, so a caller that keeps it has to call
// AddRef.
IOleClientSite* SpectrelContainer::ClientSite() const { return m_site; }

void ReleaseMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // When the medium names an object for its release, that object looks after the storage, and
  // freeing the handle here as well would free it twice.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else {
    switch (medium->tymed) {
      case TYMED_HGLOBAL:
        GlobalFree(medium->hGlobal);
        break;
      case TYMED_ISTREAM:
        if (medium->pstm) medium->pstm->Release();
        break;
      case TYMED_GDI:
        DeleteObject(medium->hBitmap);
        break;
      default:
        break;
    }
  }
  // An emptied medium can be passed in again without harm: TYMED_NULL leads to the default case,
  // which frees nothing.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
