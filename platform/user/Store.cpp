// Backing stores of windows and the drawing surfaces onto them: GetDC, ReleaseDC, FillRect, and
// the screen metrics the window system answers from the drawing layer.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

// Surfaces onto windows have the screen's resolution, as windows are on the screen.
HDC CreateSurfaceOn(HBITMAP store) {
  HDC screen = GdiGetScreenDC();
  return GdiCreateBoundDC(store, GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
}

void CopyOverlap(HBITMAP from, HBITMAP to) {
  GdiPixels a{}, b{};
  if (!GdiGetPixels(from, &a) || !GdiGetPixels(to, &b) || !a.bits || !b.bits) return;
  int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  for (int y = 0; y < h; ++y) {
    std::memcpy(b.bits + static_cast<std::ptrdiff_t>(y) * b.stride,
                a.bits + static_cast<std::ptrdiff_t>(y) * a.stride, static_cast<std::size_t>(w) * 4);
  }
}

// A system colour brush is the colour index plus one, as class backgrounds give it.
bool IsSysColorBrush(HBRUSH brush) {
  auto v = reinterpret_cast<std::uintptr_t>(brush);
  return v >= 1 && v <= 31;
}

}  // namespace

HBITMAP CreateStore(int width, int height) { return GdiCreateBitmap(width, height); }

void ReleaseWindowResources(HBITMAP store, const std::vector<WindowSurface>& surfaces,
                            const std::vector<HBITMAP>& retired) {
  for (const WindowSurface& s : surfaces) DeleteDC(s.dc);
  for (HBITMAP b : retired) DeleteObject(b);
  if (store) DeleteObject(store);
}

void ResizeStore(HWND hwnd, int width, int height) {
  HBITMAP fresh = GdiCreateBitmap(width, height);
  HBITMAP old = nullptr;
  bool oldInUse = false;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->messageOnly) {
      old = fresh;  // nothing to resize: drop the new one
    } else {
      old = w->store;
      w->store = fresh;
      for (const WindowSurface& s : w->surfaces) oldInUse = oldInUse || s.store == old;
      // A surface handed out before the resize keeps drawing into the old store until released.
      if (oldInUse) w->retiredStores.push_back(old);
    }
  }
  if (old == fresh) {
    if (fresh) DeleteObject(fresh);
    return;
  }
  if (old && fresh) CopyOverlap(old, fresh);
  if (old && !oldInUse) DeleteObject(old);
}

HDC AcquireSurface(HWND hwnd) {
  HBITMAP store;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || w->messageOnly || w->store == nullptr) return nullptr;
    store = w->store;
  }
  HDC dc = CreateSurfaceOn(store);
  if (dc == nullptr) return nullptr;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    // The store can only have been replaced, never freed, while it is named by a live window or
    // its retired list; a destroyed window frees it, so the surface goes too.
    if (w != nullptr) {
      w->surfaces.push_back(WindowSurface{dc, store});
      return dc;
    }
  }
  DeleteDC(dc);
  return nullptr;
}

bool ReleaseSurface(HWND hwnd, HDC dc) {
  std::vector<HBITMAP> freed;
  {
    std::lock_guard lock(Lock());
    Window* w = FindWindowLocked(hwnd);
    if (w == nullptr || dc == nullptr) return false;
    auto it = std::find_if(w->surfaces.begin(), w->surfaces.end(),
                           [dc](const WindowSurface& s) { return s.dc == dc; });
    if (it == w->surfaces.end()) return false;
    w->surfaces.erase(it);
    // Retired stores go once no surface draws into them any more.
    auto& r = w->retiredStores;
    for (auto b = r.begin(); b != r.end();) {
      bool used = std::any_of(w->surfaces.begin(), w->surfaces.end(),
                              [&](const WindowSurface& s) { return s.store == *b; });
      if (used) {
        ++b;
      } else {
        freed.push_back(*b);
        b = r.erase(b);
      }
    }
  }
  DeleteDC(dc);
  for (HBITMAP b : freed) DeleteObject(b);
  return true;
}

}  // namespace ondrel::user

using namespace ondrel::user;

HDC GetDC(HWND hwnd) {
  if (hwnd == nullptr) return GdiGetScreenDC();
  return AcquireSurface(hwnd);
}

int ReleaseDC(HWND hwnd, HDC dc) {
  if (hwnd == nullptr) return dc == GdiGetScreenDC() ? 1 : 0;
  if (!ReleaseSurface(hwnd, dc)) return 0;
  // What was drawn is not tracked, so the whole client area is reported.
  RECT client{};
  if (GetClientRect(hwnd, &client) && !IsEmpty(client)) Backend().AreaChanged(hwnd, client);
  return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (dc == nullptr || rect == nullptr) return 0;
  // The drawing layer has no brush objects; a brush is a system colour index plus one, which is
  // what class backgrounds and GetSysColorBrush hand out.
  if (!IsSysColorBrush(brush)) return 0;
  COLORREF color = GetSysColor(static_cast<int>(reinterpret_cast<std::uintptr_t>(brush) - 1));
  COLORREF previous = SetBkColor(dc, color);
  if (previous == CLR_INVALID) return 0;
  BOOL ok = ExtTextOutA(dc, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
  SetBkColor(dc, previous);
  return ok ? 1 : 0;
}

HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index > 30) return nullptr;
  return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1));
}

UINT GetDoubleClickTime() { return 500; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return GetDeviceCaps(GdiGetScreenDC(), HORZRES);
    case SM_CYSCREEN: return GetDeviceCaps(GdiGetScreenDC(), VERTRES);
    case SM_CXDOUBLECLK: return 4;
    case SM_CYDOUBLECLK: return 4;
    default: return 0;
  }
}
