#include "sdk/PictureWatch.h"

#include <map>
#include <mutex>

namespace picture_watch {
namespace {

class WatchingBackend final : public IDisplayBackend {
 public:
  explicit WatchingBackend(IDisplayBackend* next) : m_next(next) {}

  void Watch(HWND window, bool* changed) {
    std::lock_guard guard(m_lock);
    m_watched[window] = changed;
  }
  void Forget(HWND window) {
    std::lock_guard guard(m_lock);
    m_watched.erase(window);
  }

  void WindowCreated(HWND window) override { m_next->WindowCreated(window); }
  void WindowDestroyed(HWND window) override {
    Forget(window);
    m_next->WindowDestroyed(window);
  }
  void WindowResized(HWND window, int width, int height) override {
    Mark(window);
    m_next->WindowResized(window, width, height);
  }
  void AreaChanged(HWND window, const RECT& area) override {
    Mark(window);
    m_next->AreaChanged(window, area);
  }

 private:
  // The flag belongs to the window's thread, which is the one calling here.
  void Mark(HWND window) {
    std::lock_guard guard(m_lock);
    auto it = m_watched.find(window);
    if (it != m_watched.end()) *it->second = true;
  }

  IDisplayBackend* m_next;
  std::mutex m_lock;
  std::map<HWND, bool*> m_watched;
};

WatchingBackend& Backend() {
  // Never destroyed: the window system may call it while the process ends.
  static WatchingBackend* backend = [] {
    auto* watching = new WatchingBackend(UserGetDisplayBackend());
    UserSetDisplayBackend(watching);
    return watching;
  }();
  return *backend;
}

}  // namespace

void Watch(HWND window, bool* changed) { Backend().Watch(window, changed); }
void Forget(HWND window) { Backend().Forget(window); }

}  // namespace picture_watch
