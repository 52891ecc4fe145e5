// The drawing layer's objects and the handle table that hands them out. Handles are table slot
// numbers with a generation count, never addresses, so a stale or forged handle is recognised and
// never dereferenced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gdi/Gdi.h"

namespace gdi {

class BitmapFace;

enum class Kind : std::uint8_t { Bitmap, Pen, Font, Surface };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  const Kind kind;
  bool stock = false;
  // Surfaces holding this object, counted under the table lock; a held object cannot be deleted.
  int holders = 0;
  // Set once its handle has left the table: a thread's cached lookup of the handle is then stale.
  std::atomic<bool> removed{false};
};

struct Bitmap : Object {
  Bitmap() : Object(Kind::Bitmap) {}
  ~Bitmap() override;
  // Room for count pixels, all black when first seen; false when it cannot be had.
  bool Allocate(std::size_t count);
  // Draws into memory that a host owns and keeps alive for the bitmap's life, as it is.
  void UseExternal(std::uint32_t* bits);
  // The pixels (0x00RRGGBB, rows top-down, stride pixels apart).
  std::uint32_t* Pixels() const {
    if (!m_settled.load(std::memory_order_acquire)) Settle(true);
    return m_bits;
  }
  // The pixels for a caller about to overwrite every one of them before any is read: a large
  // image made for a render pass is filled whole at once, so clearing it first would write it
  // twice.
  std::uint32_t* PixelsForOverwrite() const {
    if (!m_settled.load(std::memory_order_acquire)) Settle(false);
    return m_bits;
  }
  int width = 0;
  int height = 0;
  int stride = 0;  // pixels from one row to the next: the width, or a host's row pitch
  // Held by a memory surface; a bitmap is selected into at most one memory surface at a time.
  bool inMemorySurface = false;

 private:
  void Settle(bool clear) const;
  std::uint32_t* m_bits = nullptr;
  std::size_t m_count = 0;
  bool m_external = false;  // a host's memory, not freed here
  // False while the pixels are uninitialised memory that must read as black.
  mutable std::atomic<bool> m_settled{true};
  mutable std::once_flag m_settle;
};

struct Pen : Object {
  Pen() : Object(Kind::Pen) {}
  std::uint32_t pixel = 0;  // 0x00RRGGBB
  COLORREF color = 0;
  int width = 1;
};

class RenderFont;
struct Font : Object {
  Font() : Object(Kind::Font) {}
  LOGFONTA logFont{};
  // Resolved on first use, then immutable.
  std::once_flag resolved;
  std::shared_ptr<const RenderFont> render;
};

struct Surface : Object {
  Surface() : Object(Kind::Surface) {}
  std::shared_ptr<Bitmap> bitmap;
  std::shared_ptr<Pen> pen;
  std::shared_ptr<Font> font;
  HGDIOBJ bitmapHandle = nullptr;
  HGDIOBJ penHandle = nullptr;
  HGDIOBJ fontHandle = nullptr;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int stretchMode = 1;  // BLACKONWHITE, the platform's initial mode
  POINT position{0, 0};
  int dpiX = 96;
  int dpiY = 96;
  bool bound = false;   // bound to one bitmap for its whole life (a window's backing store)
  bool screen = false;  // the screen's surface: never deleted, follows the screen resolution
};

// COLORREF (0x00BBGGRR) to the pixel format (0x00RRGGBB) and back.
constexpr std::uint32_t ToPixel(COLORREF c) {
  return ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ToColorRef(std::uint32_t p) {
  return ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
}

// ---- handle table (thread-safe)
HGDIOBJ Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> LookupAs(const void* handle, Kind kind) {
  auto o = Lookup(handle);
  if (!o || o->kind != kind) return nullptr;
  return std::static_pointer_cast<T>(o);
}
// The surface a handle names, through a small cache of the calling thread (see CachedSurface).
std::shared_ptr<Surface> LookupSurface(HDC dc);
// The surface a handle names, through a small cache of the calling thread: a hit takes no lock
// and changes no reference count, and is valid while the surface's handle is in the table (a
// handle is never given to another object). The pointer stays valid until the calling thread's
// next such lookup but one, so a call may hold two surfaces at once (a copy's target and source).
// Surfaces are drawn by the threads that own them, so a lookup that took the table lock on every
// call would make threads drawing surfaces of their own wait for one another.
Surface* CachedSurface(HDC dc);
// Whether the handle still names an object; call with the table lock held.
bool IsRegisteredLocked(const void* handle);
// Removes the handle unless the object is still held (false then); stock objects stay and
// report success, as on the platform. Call with the table lock held.
bool UnregisterLocked(const void* handle);
// Holds the table lock, for changes to selection bookkeeping (holders, inMemorySurface).
struct TableLock {
  TableLock();
  ~TableLock();
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;
};

// Stock objects every fresh surface starts with.
HGDIOBJ StockBitmap();
HGDIOBJ StockPen();
HGDIOBJ StockFont();

int ScreenDpiX();
int ScreenDpiY();

}  // namespace gdi
