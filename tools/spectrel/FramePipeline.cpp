#include "tools/spectrel/FramePipeline.h"

#include <algorithm>

std::unique_ptr<FrameBuffer> FrameBuffer::Create(int width, int height, std::string* error) {
  auto buffer = std::make_unique<FrameBuffer>();
  // As a container's picture of the view: a bitmap with a surface compatible with the screen.
  buffer->bitmap = GdiCreateBitmap(width, height);
  buffer->dc = buffer->bitmap ? CreateCompatibleDC(nullptr) : nullptr;
  if (!buffer->dc || !SelectObject(buffer->dc, buffer->bitmap) || !GdiGetPixels(buffer->bitmap, &buffer->pixels)) {
    *error = "no room for a frame of " + std::to_string(width) + "x" + std::to_string(height);
    return nullptr;
  }
  return buffer;
}

FrameBuffer::~FrameBuffer() {
  if (dc) DeleteDC(dc);
  if (bitmap) DeleteObject(bitmap);
}

// The standard lets hardware_concurrency return 0 when the count is unknown, hence the fallback to
// one.
int FramePipeline::DefaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

FramePipeline::FramePipeline(FrameSink& sink, int width, int height, int jobs)
    : m_sink(sink), m_width(width), m_height(height) {
  jobs = std::max(1, jobs);
  const std::uint64_t frameBytes = std::max<std::uint64_t>(1, std::uint64_t(width) * std::uint64_t(height) * 4);
  const std::uint64_t affordable = std::max<std::uint64_t>(2, MemoryBudgetBytes / frameBytes);
  // With no worker threads, Submit runs Process itself, so the single slot is free again before
  // the next call to Next.
  if (jobs == 1) {
    m_slotCount = 1;
    return;
  }
  // A 1920x1080 frame takes 8,294,400 bytes, so the budget affords 64 slots; 8 jobs then get 16
  // slots, 8 workers and a wake batch of 4. A frame of 512 MiB still gets two slots, which leaves
  // one worker.
  m_slotCount = static_cast<int>(std::min<std::uint64_t>(affordable, std::uint64_t(2) * jobs));
  // A worker without a frame to work on would only wait, and one slot is the one being drawn.
  const int workers = std::max(1, std::min(jobs, m_slotCount - 1));
  m_wakeBatch = static_cast<std::size_t>(std::clamp(m_slotCount / 4, 1, 4));
  for (int i = 0; i < workers; ++i) m_workers.emplace_back([this] { Work(); });
}

FramePipeline::~FramePipeline() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_workQueued.notify_all();
  for (std::thread& t : m_workers) t.join();
}

FramePipeline::Slot* FramePipeline::Acquire(std::string* error) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_failed) {
      *error = m_error;
      return nullptr;
    }
    if (!m_free.empty()) {
      // The slot freed last: what it holds is the likeliest to be in the cache still.
      Slot* slot = m_free.back();
      m_free.pop_back();
      return slot;
    }
    if (static_cast<int>(m_slots.size()) < m_slotCount) {
      m_slots.push_back(std::make_unique<Slot>());
      return m_slots.back().get();
    }
    // Every slot is out: whatever is queued must be worked on now.
    WakeWorkersLocked();
    m_slotFreed.wait(lock);
  }
}

FramePipeline::Slot* FramePipeline::Next(std::string* error) {
  Slot* slot = Acquire(error);
  if (!slot) return nullptr;
  slot->drawing.reset();
  if (!slot->buffer) {
    if (!(slot->buffer = FrameBuffer::Create(m_width, m_height, error))) {
      Return(slot);
      return nullptr;
    }
    slot->dc = slot->buffer->dc;
    slot->pixels = slot->buffer->pixels;
  }
  return slot;
}

bool FramePipeline::Submit(Slot* slot, long long index, std::string* error) { return Enqueue(slot, index, error); }

bool FramePipeline::Submit(long long index, std::unique_ptr<FrameDrawing> drawing, std::string* error) {
  Slot* slot = Acquire(error);
  if (!slot) return false;
  slot->drawing = std::move(drawing);
  return Enqueue(slot, index, error);
}

bool FramePipeline::Enqueue(Slot* slot, long long index, std::string* error) {
  slot->index = index;
  {
    std::lock_guard lock(m_mutex);
    ++m_submitted;
    if (m_failed) {
      FreeLocked(slot);
      *error = m_error;
      return false;
    }
    if (!m_workers.empty()) {
      m_queued.push_back(slot);
      if (m_queued.size() >= m_wakeBatch) WakeWorkersLocked();
    }
  }
  if (m_workers.empty()) Process(slot, m_callerBuffer);
  std::lock_guard lock(m_mutex);
  if (m_failed) *error = m_error;
  return !m_failed;
}

void FramePipeline::Return(Slot* slot) {
  std::lock_guard lock(m_mutex);
  FreeLocked(slot);
}

void FramePipeline::WakeWorkersLocked() {
  const std::size_t wanted = std::min<std::size_t>(m_queued.size(), static_cast<std::size_t>(m_sleeping));
  for (std::size_t i = 0; i < wanted; ++i) m_workQueued.notify_one();
}

void FramePipeline::FreeLocked(Slot* slot) {
  m_free.push_back(slot);
  m_slotFreed.notify_one();
  if (m_finishing) m_settled.notify_one();
}

void FramePipeline::Work() {
  // This worker's own frame buffer, made on its first drawing and drawn into by it alone.
  std::unique_ptr<FrameBuffer> own;
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_stopping && m_queued.empty()) {
      ++m_sleeping;
      m_workQueued.wait(lock, [this] { return m_stopping || !m_queued.empty(); });
      --m_sleeping;
    }
    // Stopping drops what still waits: the sequence is over.
    if (m_stopping) return;
    Slot* slot = m_queued.front();
    m_queued.pop_front();
    lock.unlock();
    Process(slot, own);
    lock.lock();
  }
}

void FramePipeline::Process(Slot* slot, std::unique_ptr<FrameBuffer>& own) {
  std::string message;
  const GdiPixels* pixels = &slot->pixels;
  bool prepared = true;
  if (slot->drawing) {
    if (!own) own = FrameBuffer::Create(m_width, m_height, &message);
    prepared = own && slot->drawing->Draw(own->dc, m_width, m_height, &message);
    // What the drawing holds goes now, on this thread, not when the slot is next used.
    slot->drawing.reset();
    if (own) pixels = &own->pixels;
  }
  if (prepared) prepared = m_sink.Prepare(slot->index, *pixels, slot->scratch, &message);
  std::unique_lock lock(m_mutex);
  if (!prepared || m_failed) {
    if (!prepared) FailLocked(message);
    FreeLocked(slot);
    return;
  }
  if (!m_sink.Ordered()) {
    ++m_finished;
    FreeLocked(slot);
    return;
  }
  m_prepared.emplace(slot->index, slot);
  // One thread at a time delivers whatever has become due, in order; the others go back to work.
  if (m_delivering) return;
  m_delivering = true;
  for (;;) {
    auto due = m_prepared.find(m_nextDelivery);
    if (m_failed || due == m_prepared.end()) break;
    Slot* next = due->second;
    m_prepared.erase(due);
    lock.unlock();
    const bool delivered = m_sink.Deliver(next->index, next->scratch.get(), &message);
    lock.lock();
    if (!delivered) FailLocked(message);
    ++m_nextDelivery;
    if (delivered) ++m_finished;
    FreeLocked(next);
  }
  m_delivering = false;
  if (m_finishing) m_settled.notify_one();
}

void FramePipeline::FailLocked(const std::string& message) {
  if (!m_failed) {
    m_failed = true;
    m_error = message;
  }
  // The slot being processed is in neither list, so its own thread still frees it, exactly once.
  for (Slot* s : m_queued) m_free.push_back(s);
  m_queued.clear();
  for (auto& [index, s] : m_prepared) m_free.push_back(s);
  m_prepared.clear();
  m_slotFreed.notify_all();
  m_settled.notify_all();
}

bool FramePipeline::Finish(std::string* error) {
  std::unique_lock lock(m_mutex);
  m_finishing = true;
  // Fewer frames than m_wakeBatch may be queued with all workers asleep; without this wake the
  // wait below would not end.
  m_workQueued.notify_all();
  // Done when every submitted frame is finished and no slot is still out at work.
  m_settled.wait(lock, [this] {
    return m_failed ? (m_queued.empty() && !m_delivering && m_free.size() == m_slots.size())
                    : m_finished == m_submitted;
  });
  if (m_failed) {
    *error = m_error;
    return false;
  }
  return true;
}

long long FramePipeline::Finished() const {
  std::lock_guard lock(m_mutex);
  return m_finished;
}
