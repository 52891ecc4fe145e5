// The frames of a sequence: drawn one after another on the control's thread, in audio order,
// then encoded and written by a pool of worker threads. Only a fixed number of frames exists at a
// time (each in a slot of its own, reused), so memory stays flat however long the input; when
// every slot is busy, drawing waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"

// What a sink keeps with a slot from frame to frame, for what Deliver needs (a frame's bytes, an
// encoder's picture): made by the sink on the slot's first frame, of a type of its own.
class FrameScratch {
 public:
  virtual ~FrameScratch() = default;
};

// What becomes of each frame.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Whether the frames go into one stream, in order (Deliver), or each its own way, in any order.
  virtual bool Ordered() const = 0;
  // Work on one frame that may run on several threads at once (for different frames): encoding
  // it, or writing it to a file of its own. scratch is the slot's own, null until the sink puts
  // something there. False with a message stops the sequence.
  virtual bool Prepare(long long index, const GdiPixels& pixels, std::unique_ptr<FrameScratch>& scratch,
                       std::string* error) = 0;
  // Ordered sinks only: called for every frame in order, one at a time, after its Prepare.
  virtual bool Deliver(long long index, const GdiPixels& pixels, FrameScratch* scratch, std::string* error) {
    (void)index, (void)pixels, (void)scratch, (void)error;
    return true;
  }
};

class FramePipeline {
 public:
  // One slot: a bitmap of the frame's size, selected into a surface to draw into.
  struct Slot {
    HBITMAP bitmap = nullptr;
    HDC dc = nullptr;
    GdiPixels pixels{};
    std::unique_ptr<FrameScratch> scratch;
    long long index = -1;
  };

  // Frames of width × height for sink, on jobs worker threads (1: everything on the calling
  // thread, in order, the reference the others match byte for byte). The slots are twice the
  // workers, fewer for frames so large that they would take more than MemoryBudgetBytes.
  FramePipeline(FrameSink& sink, int width, int height, int jobs);
  // Stops the workers; frames not yet finished are dropped.
  ~FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;

  static constexpr std::uint64_t MemoryBudgetBytes = std::uint64_t{512} << 20;
  // One worker per core: the most that can work at once.
  static int DefaultJobs();

  // A free slot to draw the next frame into, waiting for one; null with a message when the
  // sequence has failed (or a slot's bitmap cannot be made).
  Slot* Next(std::string* error);
  // Hands the drawn slot over as frame index; frames are submitted in order. False with a
  // message when the sequence has failed.
  bool Submit(Slot* slot, long long index, std::string* error);
  // Gives back a slot that will not be submitted (its drawing failed).
  void Return(Slot* slot);
  // Waits until every submitted frame is finished; false with the first failure's message.
  bool Finish(std::string* error);

  // Frames finished so far (written, or delivered in order).
  long long Finished() const;
  int Workers() const { return static_cast<int>(m_workers.size()); }
  int Slots() const { return m_slotCount; }

 private:
  void Work();
  // Under the lock: marks the sequence failed with the first message, drops what waits.
  void FailLocked(const std::string& message);
  // Under the lock: a slot back in the free list, and who waits for one told.
  void FreeLocked(Slot* slot);
  // Under the lock: wakes sleeping workers, one per queued frame.
  void WakeWorkersLocked();
  // Runs Prepare and, for ordered sinks, every Deliver that has become due; on the calling thread.
  void Process(Slot* slot);
  Slot* MakeSlot(std::string* error);

  FrameSink& m_sink;
  const int m_width, m_height;
  int m_slotCount = 0;
  std::vector<std::unique_ptr<Slot>> m_slots;

  mutable std::mutex m_mutex;
  // Each waiter waits on its own condition, so that a change wakes only who it concerns.
  std::condition_variable m_workQueued;  // workers: a frame to work on, or the end
  std::condition_variable m_slotFreed;   // the drawing thread: a slot to draw into
  std::condition_variable m_settled;     // Finish: a frame finished, or a failure
  bool m_finishing = false;
  // Frames queued before a sleeping worker is woken: waking a thread costs more than a light
  // frame's work (a raw frame's packing), so workers are woken a few frames at a time, and at
  // once whenever the drawing would otherwise wait or the sequence ends.
  std::size_t m_wakeBatch = 1;
  int m_sleeping = 0;  // workers waiting for work
  std::deque<Slot*> m_free;
  std::deque<Slot*> m_queued;
  std::map<long long, Slot*> m_prepared;  // ordered sinks: waiting for their turn
  long long m_nextDelivery = 0;
  bool m_delivering = false;
  long long m_submitted = 0;
  long long m_finished = 0;
  bool m_failed = false;
  bool m_stopping = false;
  std::string m_error;
  std::vector<std::thread> m_workers;
};
