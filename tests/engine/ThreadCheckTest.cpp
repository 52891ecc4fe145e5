// The engine's state belongs to the thread that made it: every operation checks that it runs
// there, and a call from another thread ends the process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/AnalysisEngine.h"

namespace {

void OnAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

TEST(EngineDeathTest, EntryPointsFromAnotherThreadEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  AnalysisEngine engine;
  const IntakeFormat format{vtFFTNormal, STEREO, fftWindowHanning};
  float level = 0;
  const struct {
    const char* name;
    std::function<void()> call;
  } entries[] = {
      {"SwitchMode", [&] { engine.SwitchMode(2, 1); }},
      {"Reallocate", [&] { engine.Reallocate(256, vtFFTNormal); }},
      {"SendArray", [&] { engine.SendArray(nullptr, format); }},
      {"Tick", [&] { engine.Tick(STEREO); }},
      {"ResetBuffers", [&] { engine.ResetBuffers(0, vtFFTNormal); }},
      {"CopyLevels", [&] { engine.CopyLevels(AnalysisEngine::LevelSet::Shown, STEREO, 0, 0, 1, &level); }},
  };
  for (const auto& entry : entries) {
    EXPECT_DEATH(OnAnotherThread(entry.call), std::string("thread check failed: ") + entry.name + " ran on thread");
  }
  // On the engine's own thread every one of them runs.
  for (const auto& entry : entries) entry.call();
  EXPECT_EQ(engine.AnalysisSize(), 256);
  EXPECT_EQ(level, -400.0f);
}

}  // namespace
