// Display backends and composition of a window with its visible descendants.
#include <algorithm>
#include <cstring>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/WindowSystem.h"

namespace ondrel::user {
namespace {

// Shows nothing: windows live only in their backing stores (tests, offline rendering).
struct HeadlessBackend final : IDisplayBackend {
  void WindowCreated(HWND) override {}
  void WindowDestroyed(HWND) override {}
  void WindowResized(HWND, int, int) override {}
  void AreaChanged(HWND, const RECT&) override {}
};

HeadlessBackend g_headless;
IDisplayBackend* g_backend = &g_headless;  // guarded by Lock()

struct Layer {
  HBITMAP store;
  int x;  // window origin in the target
  int y;
  RECT clip;  // part of the target the window may cover
};

void CollectLocked(const Window& w, int x, int y, const RECT& clip, std::vector<Layer>& out) {
  RECT own = Intersect(clip, RECT{x, y, x + Width(w.rect), y + Height(w.rect)});
  if (IsEmpty(own)) return;
  out.push_back(Layer{w.store, x, y, own});
  for (HWND c : w.children) {
    const Window* child = FindWindowLocked(c);
    if (child == nullptr || !(child->style & WS_VISIBLE) || child->messageOnly) continue;
    CollectLocked(*child, ClampCoordinate(static_cast<long long>(x) + child->rect.left),
                  ClampCoordinate(static_cast<long long>(y) + child->rect.top), own, out);
  }
}

}  // namespace

void ComposeAreaLocked(const Window& w, const RECT& area, const GdiPixels& to) {
  std::vector<Layer> layers;
  CollectLocked(w, 0, 0, Intersect(area, RECT{0, 0, to.width, to.height}), layers);
  for (const Layer& layer : layers) {
    GdiPixels from{};
    if (!GdiGetPixels(layer.store, &from) || from.bits == nullptr) continue;
    // The clip lies inside the window's own rectangle, so every source row and column exists.
    RECT r = Intersect(layer.clip, RECT{layer.x, layer.y, layer.x + from.width, layer.y + from.height});
    if (IsEmpty(r)) continue;
    for (int ty = r.top; ty < r.bottom; ++ty) {
      std::memcpy(to.bits + static_cast<std::ptrdiff_t>(ty) * to.stride + r.left,
                  from.bits + static_cast<std::ptrdiff_t>(ty - layer.y) * from.stride + (r.left - layer.x),
                  static_cast<std::size_t>(Width(r)) * 4);
    }
  }
}

Window* HitTestLocked(Window& w, POINT p, POINT* local) {
  if (p.x < 0 || p.y < 0 || p.x >= Width(w.rect) || p.y >= Height(w.rect)) return nullptr;
  // Children are stacked bottom first, so the last one that holds the point is on top.
  for (auto c = w.children.rbegin(); c != w.children.rend(); ++c) {
    Window* child = FindWindowLocked(*c);
    if (child == nullptr || !(child->style & WS_VISIBLE) || child->messageOnly) continue;
    POINT inner{p.x - child->rect.left, p.y - child->rect.top};
    if (Window* hit = HitTestLocked(*child, inner, local)) return hit;
  }
  if (local) *local = p;
  return &w;
}

IDisplayBackend& Backend() {
  std::lock_guard lock(Lock());
  return *g_backend;
}

}  // namespace ondrel::user

using namespace ondrel::user;

void UserSetDisplayBackend(IDisplayBackend* backend) {
  std::lock_guard lock(Lock());
  g_backend = backend ? backend : &g_headless;
}

IDisplayBackend* UserGetDisplayBackend() {
  std::lock_guard lock(Lock());
  return g_backend;
}

HBITMAP UserGetWindowBitmap(HWND hwnd) {
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  return w ? w->store : nullptr;
}

BOOL UserComposeWindow(HWND hwnd, HBITMAP target) {
  // Composed under the window system's lock, so no store is replaced or freed while it is read.
  std::lock_guard lock(Lock());
  Window* w = FindWindowLocked(hwnd);
  GdiPixels to{};
  if (w == nullptr || w->messageOnly || !GdiGetPixels(target, &to)) return FALSE;
  ComposeAreaLocked(*w, RECT{0, 0, to.width, to.height}, to);
  return TRUE;
}
