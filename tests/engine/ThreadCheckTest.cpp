// The engine's state belongs to the thread that made it: every property, method and the tick
// check that they run there, and a call from another thread ends the process.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "engine/Spectrel2Engine.h"

namespace {

void OnAnotherThread(const std::function<void()>& call) { std::thread(call).join(); }

TEST(EngineDeathTest, EntryPointsFromAnotherThreadEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CSpectrel2Engine engine;
  LONG value = 0;
  VARIANT_BOOL flag = 0;
  OLE_COLOR color = 0;
  const struct {
    const char* name;
    std::function<void()> call;
  } entries[] = {
      {"put_BackColor", [&] { engine.put_BackColor(0x102030); }},
      {"get_LineColorRight", [&] { engine.get_LineColorRight(&color); }},
      {"put_GridVisible", [&] { engine.put_GridVisible(0); }},
      {"get_ScaleXVisible", [&] { engine.get_ScaleXVisible(&flag); }},
      {"put_VisType", [&] { engine.put_VisType(1); }},
      {"put_WindowArraySize", [&] { engine.put_WindowArraySize(256); }},
      {"get_GridYMax", [&] { engine.get_GridYMax(&value); }},
      {"put_WindowFFTType", [&] { engine.put_WindowFFTType(3); }},
      {"SetFormatArray", [&] { engine.SetFormatArray(48000, 1); }},
      {"SendArray", [&] { engine.SendArray(nullptr); }},
      {"_OnTimer", [&] { engine._OnTimer(); }},
      {"ResetBuffers", [&] { engine.ResetBuffers(0); }},
  };
  for (const auto& entry : entries) {
    EXPECT_DEATH(OnAnotherThread(entry.call), std::string("thread check failed: ") + entry.name + " ran on thread");
  }
  // On the engine's own thread every one of them runs.
  for (const auto& entry : entries) entry.call();
  EXPECT_EQ(engine.AnalysisSize(), 256);
  EXPECT_EQ(engine.ArrayFrequency(), 48000);
}

}  // namespace
