// A picture of the control (see OndrelSpectrel2Pictures.h): a snapshot taken on the control's
// thread, with what drawing it needs, drawn by the render pass on whichever thread asks. It owns
// a copy of the scale font and shares the control's gradient tables, which the control never
// changes once a picture holds them (it takes new ones instead).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "OndrelSpectrel2Pictures.h"
#include "platform/com/ComObject.h"
#include "render/GradientTables.h"
#include "render/RenderPass.h"
#include "render/RenderSnapshot.h"

// What the passes drawing a control's pictures keep for the next pass (see RenderPassCache), one
// for each thread that draws: a thread drawing frame after frame of one size makes its image and
// trace buffers once. Shared by the control and its pictures; the module keeps no thread-local
// storage, as it may be unloaded.
class PictureCaches {
 public:
  // The calling thread's cache, taken out until it is given back; a new one the first time.
  std::unique_ptr<RenderPassCache> Take();
  void GiveBack(std::unique_ptr<RenderPassCache> cache);

 private:
  std::mutex m_mutex;
  std::map<std::thread::id, std::unique_ptr<RenderPassCache>> m_caches;
};

class CSpectrel2Picture : public ComObjectRoot, public ISpectrel2Picture {
 public:
  ONDREL_BEGIN_INTERFACE_TABLE(CSpectrel2Picture)
  ONDREL_INTERFACE_ENTRY(ISpectrel2Picture)
  ONDREL_END_INTERFACE_TABLE()

  // A picture of snapshot at width × height; the snapshot's scale font is copied (the control's
  // may be replaced or deleted while the picture lives).
  static HRESULT Create(const RenderSnapshot& snapshot, std::shared_ptr<const GradientTables> tables,
                        std::shared_ptr<PictureCaches> caches, LONG width, LONG height, ISpectrel2Picture** picture);

  STDMETHOD(Draw)(HDC target, LONG x, LONG y) override;
  STDMETHOD(GetSize)(LONG* width, LONG* height) override;

 protected:
  CSpectrel2Picture() = default;
  ~CSpectrel2Picture();

 private:
  RenderSnapshot m_snapshot;
  std::shared_ptr<const GradientTables> m_tables;
  std::shared_ptr<PictureCaches> m_caches;
  HFONT m_scaleFont = nullptr;  // the picture's own
  LONG m_width = 0;
  LONG m_height = 0;
};
