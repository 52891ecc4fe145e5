#include "tools/spectrel/FramePipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records what the pipeline hands over: each frame's first pixel (the frame's number, drawn in by
// the test), the pixel buffers, the order of deliveries, how many frames are being worked on at
// once, and whether a frame drawn by a worker reached the sink on another thread. Frame failAt
// fails with a message.
class RecordingSink final : public FrameSink {
 public:
  RecordingSink(bool ordered, long long failAt = -1, bool failInDeliver = false)
      : m_ordered(ordered), m_failAt(failAt), m_failInDeliver(failInDeliver) {}
  bool Ordered() const override { return m_ordered; }
  // The frame's number, kept with its slot for Deliver.
  struct Number final : FrameScratch {
    long long index = -1;
  };

  bool Prepare(long long index, const GdiPixels& px, std::unique_ptr<FrameScratch>& scratch, std::string* error) override {
    const int busy = ++m_busy;
    {
      std::lock_guard lock(m_mutex);
      m_mostBusy = std::max(m_mostBusy, busy);
      m_buffers.insert(px.bits);
      if (px.bits[0] != static_cast<std::uint32_t>(index)) m_wrongPixels = true;
      auto drawn = m_drawnOn.find(index);
      if (drawn != m_drawnOn.end() && drawn->second != std::this_thread::get_id()) m_movedPixels = true;
      if (!m_ordered) m_seen.push_back(index);
    }
    // Uneven work, so that later frames often finish before earlier ones.
    std::this_thread::sleep_for(std::chrono::microseconds((index * 7919) % 5 * 200));
    if (!scratch) scratch = std::make_unique<Number>();
    static_cast<Number&>(*scratch).index = index;
    --m_busy;
    if (index == m_failAt && !m_failInDeliver) {
      *error = "frame " + std::to_string(index) + " failed";
      return false;
    }
    return true;
  }
  bool Deliver(long long index, FrameScratch* scratch, std::string* error) override {
    std::lock_guard lock(m_mutex);
    if (!scratch || static_cast<Number*>(scratch)->index != index) m_wrongPixels = true;
    if (index == m_failAt && m_failInDeliver) {
      *error = "frame " + std::to_string(index) + " failed";
      return false;
    }
    m_seen.push_back(index);
    return true;
  }

  std::vector<long long> Seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }
  void DrawnOn(long long index) {
    std::lock_guard lock(m_mutex);
    m_drawnOn[index] = std::this_thread::get_id();
  }
  std::set<const std::uint32_t*> m_buffers;
  bool m_wrongPixels = false;
  bool m_movedPixels = false;
  int m_mostBusy = 0;

 private:
  const bool m_ordered;
  const long long m_failAt;
  const bool m_failInDeliver;
  std::mutex m_mutex;
  std::atomic<int> m_busy{0};
  std::vector<long long> m_seen;
  std::map<long long, std::thread::id> m_drawnOn;
};

// A frame a worker draws: its number into its first pixel; frame failAt fails to draw. Counts
// the drawings that exist at once.
class NumberDrawing final : public FrameDrawing {
 public:
  NumberDrawing(long long index, RecordingSink& sink, std::atomic<int>& alive, int& mostAlive, long long failAt)
      : m_index(index), m_sink(sink), m_alive(alive), m_failAt(failAt) {
    mostAlive = std::max(mostAlive, ++m_alive);  // made on the submitting thread only
  }
  ~NumberDrawing() override { --m_alive; }
  bool Draw(HDC dc, int width, int height, std::string* error) override {
    GdiPixels px{};
    if (!GdiGetSurfacePixels(dc, &px) || px.width != width || px.height != height) {
      *error = "not a frame's surface";
      return false;
    }
    px.bits[0] = static_cast<std::uint32_t>(m_index);
    m_sink.DrawnOn(m_index);
    if (m_index == m_failAt) {
      *error = "frame " + std::to_string(m_index) + " failed";
      return false;
    }
    return true;
  }

 private:
  const long long m_index;
  RecordingSink& m_sink;
  std::atomic<int>& m_alive;
  const long long m_failAt;
};

// The drawings handed to a pipeline, how many existed at once at most, and how many still do.
struct Drawings {
  std::atomic<int> alive{0};
  int mostAlive = 0;
};

// Submits frame i as the value i in its first pixel: drawn here into a slot, as the render command
// draws a control's view, or, given drawings, handed over as a drawing for a worker, as it hands
// over a control's picture of the moment. Returns the frames submitted before the pipeline
// refused one.
long long DrawFrames(FramePipeline& pipeline, long long frames, std::string* error, RecordingSink* sink = nullptr,
                     Drawings* drawings = nullptr, long long failAt = -1) {
  for (long long i = 0; i < frames; ++i) {
    if (drawings) {
      auto drawing = std::make_unique<NumberDrawing>(i, *sink, drawings->alive, drawings->mostAlive, failAt);
      if (!pipeline.Submit(i, std::move(drawing), error)) return i + 1;
      continue;
    }
    FramePipeline::Slot* slot = pipeline.Next(error);
    if (!slot) return i;
    slot->pixels.bits[0] = static_cast<std::uint32_t>(i);
    if (!pipeline.Submit(slot, i, error)) return i + 1;
  }
  return frames;
}

// Hundreds of frames through a few slots, on several workers and on one, drawn by the caller or
// by the workers: every frame arrives once, with its own pixels; ordered sinks get them in order;
// no more slots are made, no more drawings held and no more frames worked on at once than the
// pipeline's bound, whatever the length of the sequence; a frame a worker draws is encoded by
// that worker, in a buffer of its own, and its drawing is released once drawn.
TEST(FramePipeline, EveryFrameOnceInOrderThroughABoundedNumberOfSlots) {
  constexpr long long Frames = 300;
  for (bool byWorkers : {false, true}) {
    for (bool ordered : {true, false}) {
      for (int jobs : {1, 2, 4, 7}) {
        SCOPED_TRACE(std::string(byWorkers ? "drawn by the workers" : "drawn by the caller") +
                     (ordered ? ", ordered" : ", unordered") + ", jobs " + std::to_string(jobs));
        RecordingSink sink(ordered);
        Drawings drawings;
        std::string error;
        {
          FramePipeline pipeline(sink, 40, 30, jobs);
          ASSERT_EQ(DrawFrames(pipeline, Frames, &error, &sink, byWorkers ? &drawings : nullptr), Frames) << error;
          ASSERT_TRUE(pipeline.Finish(&error)) << error;
          EXPECT_EQ(pipeline.Finished(), Frames);
          EXPECT_LE(pipeline.Slots(), std::max(1, 2 * jobs));
          const int buffers = byWorkers ? std::max(1, pipeline.Workers()) : pipeline.Slots();
          EXPECT_LE(static_cast<int>(sink.m_buffers.size()), buffers) << "a frame buffer was made beyond the bound";
          EXPECT_LE(sink.m_mostBusy, std::max(1, pipeline.Workers()));
          EXPECT_LE(drawings.mostAlive, pipeline.Slots() + 1) << "drawings were held beyond the slots";
          EXPECT_EQ(drawings.alive.load(), 0) << "a drawing was kept after it was drawn";
        }
        EXPECT_FALSE(sink.m_wrongPixels) << "a frame reached the sink with another frame's pixels";
        EXPECT_FALSE(sink.m_movedPixels) << "a frame was encoded on another thread than the one that drew it";
        std::vector<long long> seen = sink.Seen();
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(Frames));
        if (!ordered) std::sort(seen.begin(), seen.end());
        for (long long i = 0; i < Frames; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
      }
    }
  }
}

// Frames so large that twice the workers would pass the memory budget get fewer slots.
TEST(FramePipeline, LargeFramesGetFewerSlots) {
  RecordingSink sink(false);
  const int side = 8192;  // 64 MB a frame: the budget holds eight, fewer than twice the workers
  FramePipeline pipeline(sink, side, side / 4, 8);
  EXPECT_EQ(pipeline.Slots(), static_cast<int>(FramePipeline::MemoryBudgetBytes / (std::uint64_t(side) * (side / 4) * 4)));
  EXPECT_GE(pipeline.Workers(), 1);
}

// A failure stops the sequence: drawing is refused with the failure's message, Finish reports
// it, and an ordered sink gets nothing after the frame that failed; whether the frame fails in
// the sink's work, in its delivery or in a worker's drawing.
TEST(FramePipeline, AFailureStopsTheSequenceWithItsMessage) {
  enum class Where { Prepare, Deliver, Drawing };
  for (Where where : {Where::Prepare, Where::Deliver, Where::Drawing}) {
    for (int jobs : {1, 4}) {
      RecordingSink sink(true, where == Where::Drawing ? -1 : 37, where == Where::Deliver);
      Drawings drawings;
      std::string error;
      FramePipeline pipeline(sink, 16, 16, jobs);
      const long long submitted =
          where == Where::Drawing ? DrawFrames(pipeline, 1000, &error, &sink, &drawings, 37) : DrawFrames(pipeline, 1000, &error);
      EXPECT_LT(submitted, 1000) << "drawing went on after the failure";
      std::string finish;
      EXPECT_FALSE(pipeline.Finish(&finish));
      EXPECT_EQ(finish, "frame 37 failed");
      for (long long index : sink.Seen()) EXPECT_LT(index, 37);
    }
  }
}

}  // namespace
