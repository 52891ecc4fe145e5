#include "component/Spectrel2Picture.h"

#include "platform/Allocation.h"

std::unique_ptr<RenderPassCache> PictureCaches::Take() {
  std::unique_ptr<RenderPassCache> cache;
  {
    std::lock_guard lock(m_mutex);
    auto mine = m_caches.find(std::this_thread::get_id());
    if (mine != m_caches.end()) {
      cache = std::move(mine->second);
      m_caches.erase(mine);
    }
  }
  return cache ? std::move(cache) : std::make_unique<RenderPassCache>();
}

void PictureCaches::GiveBack(std::unique_ptr<RenderPassCache> cache) {
  std::lock_guard lock(m_mutex);
  m_caches[std::this_thread::get_id()] = std::move(cache);
}

HRESULT CSpectrel2Picture::Create(const RenderSnapshot& snapshot, std::shared_ptr<const GradientTables> tables,
                                  std::shared_ptr<PictureCaches> caches, LONG width, LONG height,
                                  ISpectrel2Picture** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  ComObject<CSpectrel2Picture>* made = nullptr;
  HRESULT hr = ComObject<CSpectrel2Picture>::CreateInstance(&made);
  if (FAILED(hr)) return hr;
  ComPtr<ISpectrel2Picture> held(made);
  hr = TryAllocate([&] { made->m_snapshot = snapshot; });
  if (FAILED(hr)) return hr;
  if (snapshot.scaleFont) {
    LOGFONTA description{};
    if (GetObjectA(snapshot.scaleFont, sizeof description, &description) != sizeof description) return E_OUTOFMEMORY;
    // The same description draws the same glyphs.
    if (!(made->m_scaleFont = CreateFontIndirectA(&description))) return E_OUTOFMEMORY;
  }
  made->m_snapshot.scaleFont = made->m_scaleFont;
  made->m_tables = std::move(tables);
  made->m_caches = std::move(caches);
  made->m_width = width;
  made->m_height = height;
  *picture = held.Detach();
  return S_OK;
}

CSpectrel2Picture::~CSpectrel2Picture() {
  if (m_scaleFont) DeleteObject(m_scaleFont);
}

HRESULT CSpectrel2Picture::Draw(HDC target, LONG x, LONG y) {
  if (!target) return E_POINTER;
  const long long right = static_cast<long long>(x) + m_width, bottom = static_cast<long long>(y) + m_height;
  if (right > 0x7FFFFFFF || bottom > 0x7FFFFFFF) return E_INVALIDARG;
  const RECT bounds{x, y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
  std::unique_ptr<RenderPassCache> cache;
  const HRESULT hr = TryAllocate([&] { cache = m_caches->Take(); });
  if (FAILED(hr)) return hr;
  RenderPass(m_snapshot, m_tables.get(), target, bounds, cache.get());
  TryAllocate([&] { m_caches->GiveBack(std::move(cache)); });
  return S_OK;
}

HRESULT CSpectrel2Picture::GetSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  *width = m_width;
  *height = m_height;
  return S_OK;
}
