#include "tools/spectrel/FramePipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records what the pipeline hands over: each frame's first pixel (the frame's number, drawn in by
// the test), the slots' pixel buffers, the order of deliveries, and how many frames are being
// worked on at once. Frame failAt fails with a message.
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
  bool Deliver(long long index, const GdiPixels&, FrameScratch* scratch, std::string* error) override {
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
  std::set<const std::uint32_t*> m_buffers;
  bool m_wrongPixels = false;
  int m_mostBusy = 0;

 private:
  const bool m_ordered;
  const long long m_failAt;
  const bool m_failInDeliver;
  std::mutex m_mutex;
  std::atomic<int> m_busy{0};
  std::vector<long long> m_seen;
};

// Draws frame i as the value i in its first pixel and submits it, as the render command draws
// the control's view. Returns the frames submitted before the pipeline refused one.
long long DrawFrames(FramePipeline& pipeline, long long frames, std::string* error) {
  for (long long i = 0; i < frames; ++i) {
    FramePipeline::Slot* slot = pipeline.Next(error);
    if (!slot) return i;
    slot->pixels.bits[0] = static_cast<std::uint32_t>(i);
    if (!pipeline.Submit(slot, i, error)) return i + 1;
  }
  return frames;
}

// Hundreds of frames through a few slots, on several workers and on one: every frame arrives
// once, with its own pixels; ordered sinks get them in order; no more slots are made, and no more
// frames worked on at once, than the pipeline's bound, whatever the length of the sequence.
TEST(FramePipeline, EveryFrameOnceInOrderThroughABoundedNumberOfSlots) {
  constexpr long long Frames = 300;
  for (bool ordered : {true, false}) {
    for (int jobs : {1, 2, 4, 7}) {
      RecordingSink sink(ordered);
      std::string error;
      {
        FramePipeline pipeline(sink, 40, 30, jobs);
        ASSERT_EQ(DrawFrames(pipeline, Frames, &error), Frames) << error;
        ASSERT_TRUE(pipeline.Finish(&error)) << error;
        EXPECT_EQ(pipeline.Finished(), Frames);
        EXPECT_LE(pipeline.Slots(), std::max(1, 2 * jobs));
        EXPECT_LE(static_cast<int>(sink.m_buffers.size()), pipeline.Slots()) << "a slot was made beyond the bound";
        EXPECT_LE(sink.m_mostBusy, std::max(1, pipeline.Workers()));
      }
      EXPECT_FALSE(sink.m_wrongPixels) << "a frame reached the sink with another frame's pixels";
      std::vector<long long> seen = sink.Seen();
      ASSERT_EQ(seen.size(), static_cast<std::size_t>(Frames)) << "jobs " << jobs;
      if (!ordered) std::sort(seen.begin(), seen.end());
      for (long long i = 0; i < Frames; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i) << "jobs " << jobs;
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
// it, and an ordered sink gets nothing after the frame that failed.
TEST(FramePipeline, AFailureStopsTheSequenceWithItsMessage) {
  for (bool inDeliver : {false, true}) {
    for (int jobs : {1, 4}) {
      RecordingSink sink(true, 37, inDeliver);
      std::string error;
      FramePipeline pipeline(sink, 16, 16, jobs);
      const long long submitted = DrawFrames(pipeline, 1000, &error);
      EXPECT_LT(submitted, 1000) << "drawing went on after the failure";
      std::string finish;
      EXPECT_FALSE(pipeline.Finish(&finish));
      EXPECT_EQ(finish, "frame 37 failed");
      for (long long index : sink.Seen()) EXPECT_LT(index, 37);
    }
  }
}

}  // namespace
