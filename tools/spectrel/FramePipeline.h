// The frames of a sequence, encoded and written by a pool of worker threads, in audio order where
// the output needs it. A frame comes either as a drawing that any thread can run (the control's
// picture of one moment), which the worker that encodes the frame draws into a frame buffer of
// its own, so that the pixels never leave the core that drew them; or drawn already, by the
// caller, into a slot's own frame buffer. Only a fixed number of frames exists at a time (each in
// a slot of its own, reused), so memory stays flat however long the input; when every slot is
// busy, the caller waits.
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
  // it, or writing it to a file of its own. The pixels are valid only during the call; scratch
  // is the slot's own, null until the sink puts something there. False with a message stops the
  // sequence.
  virtual bool Prepare(long long index, const GdiPixels& pixels, std::unique_ptr<FrameScratch>& scratch,
                       std::string* error) = 0;
  // Ordered sinks only: called for every frame in order, one at a time, after its Prepare, with
  // what Prepare left in the slot's scratch.
  virtual bool Deliver(long long index, FrameScratch* scratch, std::string* error) {
    (void)index, (void)scratch, (void)error;
    return true;
  }
};

// A frame's picture that any thread may draw, once.
class FrameDrawing {
 public:
  virtual ~FrameDrawing() = default;
  // Draws the frame into dc, a surface of the sequence's width × height; false with a message.
  virtual bool Draw(HDC dc, int width, int height, std::string* error) = 0;
};

// A bitmap of a frame's size selected into a surface, as a container's picture of the view.
struct FrameBuffer {
  HBITMAP bitmap = nullptr;
  HDC dc = nullptr;
  GdiPixels pixels{};

  // Null with a message when it cannot be made.
  static std::unique_ptr<FrameBuffer> Create(int width, int height, std::string* error);
  ~FrameBuffer();
};

class FramePipeline {
 public:
  // One frame in flight. A frame the caller draws has a buffer (dc, pixels) of the slot's own;
  // one a worker draws carries its drawing.
  struct Slot {
    std::unique_ptr<FrameBuffer> buffer;
    HDC dc = nullptr;
    GdiPixels pixels{};
    std::unique_ptr<FrameDrawing> drawing;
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

  // Frames drawn by the caller. A free slot to draw the next frame into (its dc), waiting for
  // one; null with a message when the sequence has failed (or a frame buffer cannot be made).
  Slot* Next(std::string* error);
  // Hands the drawn slot over as frame index; frames are submitted in order. False with a
  // message when the sequence has failed.
  bool Submit(Slot* slot, long long index, std::string* error);
  // Gives back a slot that will not be submitted (its drawing failed).
  void Return(Slot* slot);

  // Frames drawn by the workers: hands drawing over as frame index, waiting for a free slot;
  // frames are submitted in order. False with a message when the sequence has failed.
  bool Submit(long long index, std::unique_ptr<FrameDrawing> drawing, std::string* error);

  // Waits until every submitted frame is finished; false with the first failure's message.
  bool Finish(std::string* error);

  // Frames finished so far (written, or delivered in order).
  long long Finished() const;
  int Workers() const { return static_cast<int>(m_workers.size()); }
  int Slots() const { return m_slotCount; }

 private:
  // A free slot, waiting for one; null with a message when the sequence has failed.
  Slot* Acquire(std::string* error);
  bool Enqueue(Slot* slot, long long index, std::string* error);
  void Work();
  // Under the lock: marks the sequence failed with the first message, drops what waits.
  void FailLocked(const std::string& message);
  // Under the lock: a slot back in the free list, and who waits for one told.
  void FreeLocked(Slot* slot);
  // Under the lock: wakes sleeping workers, one per queued frame.
  void WakeWorkersLocked();
  // Draws the slot's drawing into own (made when null), runs Prepare and, for ordered sinks,
  // every Deliver that has become due; on the calling thread.
  void Process(Slot* slot, std::unique_ptr<FrameBuffer>& own);

  FrameSink& m_sink;
  const int m_width, m_height;
  int m_slotCount = 0;
  std::vector<std::unique_ptr<Slot>> m_slots;
  std::unique_ptr<FrameBuffer> m_callerBuffer;  // without workers: where drawings are drawn

  mutable std::mutex m_mutex;
  // Each waiter waits on its own condition, so that a change wakes only who it concerns.
  std::condition_variable m_workQueued;  // workers: a frame to work on, or the end
  std::condition_variable m_slotFreed;   // the caller: a slot for the next frame
  std::condition_variable m_settled;     // Finish: a frame finished, or a failure
  bool m_finishing = false;
  // Frames queued before a sleeping worker is woken: waking a thread costs more than a light
  // frame's work (a raw frame's packing), so workers are woken a few frames at a time, and at
  // once whenever the caller would otherwise wait or the sequence ends.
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
