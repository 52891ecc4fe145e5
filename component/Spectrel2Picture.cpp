#include "component/Spectrel2Picture.h"

#include "platform/Allocation.h"
#include "render/RenderPass.h"

namespace {

// What each thread's passes keep for the next one: a thread drawing frame after frame of one size
// makes its image and trace buffers once. The module stays loaded until every thread that drew
// has ended (the C++ runtime holds it for their destructors).
RenderPassCache& ThreadCache() {
  thread_local RenderPassCache cache;
  return cache;
}

}  // namespace

HRESULT CSpectrel2Picture::Create(const RenderSnapshot& snapshot, std::shared_ptr<const GradientTables> tables,
                                  LONG width, LONG height, ISpectrel2Picture** picture) {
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
  RenderPass(m_snapshot, m_tables.get(), target, bounds, &ThreadCache());
  return S_OK;
}

HRESULT CSpectrel2Picture::GetSize(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  *width = m_width;
  *height = m_height;
  return S_OK;
}
