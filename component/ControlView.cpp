// The control's views: drawing into a container's surface, extent and hit testing, view advise,
// and the view rendered as a device-independent bitmap for data transfer.
#include "component/ControlBase.h"

#include <cstring>

#include "component/Enumerators.h"
#include "platform/com/Memory.h"
#include "platform/gdi/Gdi.h"
#include "platform/ole/Himetric.h"

// ---- IViewObject

HRESULT ControlBase::Draw(DWORD drawAspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawTarget,
                          LPCRECTL bounds, LPCRECTL, ContinueDrawingProc, ULONG_PTR) {
  ONDREL_CHECK_THREAD(m_owner);
  if (drawAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  // A windowed control has no position of its own in the container's surface: bounds are required.
  if (!drawTarget || !bounds) return E_INVALIDARG;
  return OnDraw(drawTarget, *bounds);
}

// Colour sets are left unimplemented for controls, as the platform does.
HRESULT ControlBase::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colorSet) {
  if (colorSet) *colorSet = nullptr;
  return E_NOTIMPL;
}

// The picture always follows the state; freezing it is left unimplemented, as the platform does
// for controls.
HRESULT ControlBase::Freeze(DWORD, LONG, void*, DWORD* freeze) {
  if (freeze) *freeze = 0;
  return E_NOTIMPL;
}
HRESULT ControlBase::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT ControlBase::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) {
  ONDREL_CHECK_THREAD(m_owner);
  m_viewSink = sink;
  m_viewAspects = aspects;
  m_viewAdvf = advf;
  if (sink && (advf & ADVF_PRIMEFIRST) && (aspects & DVASPECT_CONTENT)) SendOnViewChange(DVASPECT_CONTENT);
  return S_OK;
}

HRESULT ControlBase::GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) {
  if (aspects) *aspects = m_viewAspects;
  if (advf) *advf = m_viewAdvf;
  if (sink) m_viewSink.CopyTo(sink);
  return S_OK;
}

// ---- IViewObject2, IViewObjectEx

HRESULT ControlBase::GetExtent(DWORD drawAspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(drawAspect, size);
}

HRESULT ControlBase::GetRect(DWORD aspect, LPRECTL rect) {
  if (!rect) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *rect = {0, 0, m_extent.cx, m_extent.cy};
  return S_OK;
}

HRESULT ControlBase::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = m_settings.viewStatus;
  return S_OK;
}

static bool PointInRect(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// The picture is opaque over its whole rectangle: a point inside hits, anything else is outside.
HRESULT ControlBase::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT location, LONG, DWORD* hitResult) {
  if (!bounds || !hitResult) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *hitResult = PointInRect(*bounds, location) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

HRESULT ControlBase::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT location, LONG, DWORD* hitResult) {
  if (!bounds || !location || !hitResult) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  bool overlap = location->left < bounds->right && bounds->left < location->right &&
                 location->top < bounds->bottom && bounds->top < location->bottom;
  *hitResult = overlap ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// The control has no preferred size of its own: its natural extent is the one it has.
HRESULT ControlBase::GetNaturalExtent(DWORD aspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* extentInfo,
                                      LPSIZEL size) {
  if (!extentInfo || !size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (extentInfo->dwExtentMode != DVEXTENT_CONTENT) return E_NOTIMPL;
  *size = m_extent;
  return S_OK;
}

// ---- IDataObject: the content view as a device-independent bitmap in global memory

bool ControlBase::IsDibFormat(const FORMATETC& format) {
  return format.cfFormat == CF_DIB && format.dwAspect == DVASPECT_CONTENT &&
         (format.tymed & TYMED_HGLOBAL) && (format.lindex == -1 || format.lindex == 0);
}

// Renders the view at the extent's size in screen pixels: a 32-bit bottom-up bitmap whose pixels
// are blue, green, red and an unused byte, after a 40-byte header.
HRESULT ControlBase::RenderDib(STGMEDIUM* medium) {
  int width = HimetricToPixels(m_extent.cx, ScreenDpiX());
  int height = HimetricToPixels(m_extent.cy, ScreenDpiY());
  if (width <= 0 || height <= 0) return E_FAIL;

  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return E_OUTOFMEMORY;
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  if (!bitmap) {
    DeleteDC(dc);
    return E_OUTOFMEMORY;
  }
  HGDIOBJ previous = SelectObject(dc, bitmap);
  RECT bounds{0, 0, width, height};
  HRESULT hr = OnDraw(dc, bounds);
  SelectObject(dc, previous);
  DeleteDC(dc);

  HGLOBAL block = nullptr;
  GdiPixels pixels{};
  if (SUCCEEDED(hr) && !GdiGetPixels(bitmap, &pixels)) hr = E_FAIL;
  SIZE_T rowBytes = static_cast<SIZE_T>(width) * 4;
  SIZE_T imageBytes = rowBytes * static_cast<SIZE_T>(height);
  if (SUCCEEDED(hr)) {
    block = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + imageBytes);
    if (!block) hr = E_OUTOFMEMORY;
  }
  if (SUCCEEDED(hr)) {
    auto* bytes = static_cast<BYTE*>(GlobalLock(block));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(imageBytes);
    header.biXPelsPerMeter = MulDiv(ScreenDpiX(), 10000, 254);
    header.biYPelsPerMeter = MulDiv(ScreenDpiY(), 10000, 254);
    std::memcpy(bytes, &header, sizeof(header));
    BYTE* rows = bytes + sizeof(header);
    for (int y = 0; y < height; ++y) {
      const std::uint32_t* source = pixels.bits + static_cast<SIZE_T>(height - 1 - y) * pixels.stride;
      BYTE* row = rows + static_cast<SIZE_T>(y) * rowBytes;
      for (int x = 0; x < width; ++x) {
        std::uint32_t p = source[x];  // 0x00RRGGBB
        row[4 * x + 0] = static_cast<BYTE>(p & 0xFF);
        row[4 * x + 1] = static_cast<BYTE>((p >> 8) & 0xFF);
        row[4 * x + 2] = static_cast<BYTE>((p >> 16) & 0xFF);
        row[4 * x + 3] = 0;
      }
    }
    GlobalUnlock(block);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = block;
    medium->pUnkForRelease = nullptr;
  }
  DeleteObject(bitmap);
  return hr;
}

HRESULT ControlBase::GetData(FORMATETC* format, STGMEDIUM* medium) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!format || !medium) return E_POINTER;
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
  if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (format->cfFormat != CF_DIB) return DV_E_FORMATETC;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  if (format->lindex != -1 && format->lindex != 0) return DV_E_LINDEX;
  return RenderDib(medium);
}

// Filling a medium the caller provides is left unimplemented, as the platform does for controls.
HRESULT ControlBase::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }

HRESULT ControlBase::QueryGetData(FORMATETC* format) {
  if (!format) return E_POINTER;
  if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (format->cfFormat != CF_DIB) return DV_E_FORMATETC;
  if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
  if (format->lindex != -1 && format->lindex != 0) return DV_E_LINDEX;
  return S_OK;
}

// The rendering does not depend on the target device: every format is its own canonical form.
HRESULT ControlBase::GetCanonicalFormatEtc(FORMATETC* formatIn, FORMATETC* formatOut) {
  if (!formatIn || !formatOut) return E_POINTER;
  *formatOut = *formatIn;
  formatOut->ptd = nullptr;
  return DATA_S_SAMEFORMATETC;
}

// Setting data is left unimplemented, as the platform does for controls.
HRESULT ControlBase::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

// The one format there is to get; none can be set.
HRESULT ControlBase::EnumFormatEtc(DWORD direction, IEnumFORMATETC** enumerator) {
  if (!enumerator) return E_POINTER;
  *enumerator = nullptr;
  if (direction == DATADIR_SET) return E_NOTIMPL;
  if (direction != DATADIR_GET) return E_INVALIDARG;
  return CreateFormatEnumerator({FORMATETC{CF_DIB, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL}}, enumerator);
}

HRESULT ControlBase::DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) {
  ONDREL_CHECK_THREAD(m_owner);
  if (!format || !sink || !connection) return E_POINTER;
  *connection = 0;
  if (!IsDibFormat(*format)) return DV_E_FORMATETC;
  DWORD cookie = m_nextCookie++;
  FORMATETC stored = *format;
  stored.ptd = nullptr;
  m_dataSinks.push_back({cookie, stored, advf, ComPtr<IAdviseSink>(sink)});
  *connection = cookie;
  if (advf & ADVF_PRIMEFIRST) SendOnDataChange(cookie);
  return S_OK;
}

HRESULT ControlBase::DUnadvise(DWORD connection) {
  ONDREL_CHECK_THREAD(m_owner);
  for (auto it = m_dataSinks.begin(); it != m_dataSinks.end(); ++it) {
    if (it->cookie == connection) {
      m_dataSinks.erase(it);
      return S_OK;
    }
  }
  return OLE_E_NOCONNECTION;
}

HRESULT ControlBase::EnumDAdvise(IEnumSTATDATA** enumerator) {
  if (!enumerator) return E_POINTER;
  std::vector<AdviseEntry> entries;
  for (const auto& entry : m_dataSinks) entries.push_back({entry.format, entry.advf, entry.sink, entry.cookie});
  return CreateAdviseEnumerator(std::move(entries), enumerator);
}

// Each data sink hears of a change with the new rendering, or with an empty medium when it asked
// for no data; the medium stays the control's and is freed after the call.
void ControlBase::SendOnDataChange(DWORD onlyConnection) {
  if (m_dataSinks.empty()) return;
  std::vector<DataAdvise> sinks = m_dataSinks;
  for (auto& entry : sinks) {
    if (onlyConnection && entry.cookie != onlyConnection) continue;
    STGMEDIUM medium{};
    medium.tymed = TYMED_NULL;
    if (!(entry.advf & ADVF_NODATA) && FAILED(RenderDib(&medium))) continue;
    entry.sink->OnDataChange(&entry.format, &medium);
    if (medium.tymed == TYMED_HGLOBAL) GlobalFree(medium.hGlobal);
    if (entry.advf & ADVF_ONLYONCE) DUnadvise(entry.cookie);
  }
}
