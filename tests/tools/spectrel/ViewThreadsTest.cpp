// The viewer in this process, on a private X server: the control's refresh ticks run on the
// control's own thread while the loop serves the display, and closing the window while sound
// plays leaves no thread behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"
#include "platform/user/XvfbServer.h"
#include "tools/spectrel/DemoSignal.h"
#include "tools/spectrel/LiveView.h"
#include "tools/spectrel/ViewFeeder.h"
#include "tests/tools/spectrel/ViewTestSupport.h"

namespace {

// Passes everything on to the display and notes which thread drew into which window.
struct DrawingLog final : IDisplayBackend {
  explicit DrawingLog(IDisplayBackend* display) : display(display) {}
  void WindowCreated(HWND w) override { display->WindowCreated(w); }
  void WindowDestroyed(HWND w) override { display->WindowDestroyed(w); }
  void WindowResized(HWND w, int cx, int cy) override { display->WindowResized(w, cx, cy); }
  void AreaChanged(HWND w, const RECT& area) override {
    {
      std::lock_guard lock(mutex);
      drawn.push_back({GetParent(w), GetCurrentThreadId()});
    }
    display->AreaChanged(w, area);
  }
  struct Drawing {
    HWND parent;
    DWORD thread;
  };
  IDisplayBackend* display;
  std::mutex mutex;
  std::vector<Drawing> drawn;
};

TEST(LiveView, TicksRunOnTheControlsThreadAndClosingWhileSoundPlaysLeavesNoThreadBehind) {
  x11test::XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  ASSERT_EQ(UserOpenDisplay("x11", server.Name().c_str(), nullptr, nullptr, 0), S_OK);
  DrawingLog log(UserGetDisplayBackend());
  UserSetDisplayBackend(&log);
  // A thread sanitizer starts a helper thread of its own with the first thread made; one thread
  // comes and goes first, so that the helper is in the count from the start.
  std::thread([] {}).join();
  const int threadsBefore = usertest::ProcessThreadCount();
  const DWORD controlThread = GetCurrentThreadId();

  HWND top = nullptr;
  std::atomic<int> threadsWhilePlaying{0};
  {
    LiveViewSettings settings;
    settings.width = 320;
    settings.height = 160;
    LiveView view(settings);
    FeedSettings feed;
    feed.outputDevice = "null";
    feed.deviceRequired = true;
    feed.loop = true;
    ViewFeeder feeder([](std::string*) { return OpenDemoSignal(); }, feed, [&view] { return view.NotifyBlocks(); },
                      [&view](const std::string& why) { view.NotifyEnded(why); });
    ASSERT_TRUE(feeder.Open(&error)) << error;
    ASSERT_EQ(feeder.Output(), "ALSA null");
    ASSERT_TRUE(view.Create(
        [&](ISpectrel2* control, std::string*) {
          control->SetFormatArray(static_cast<FrequencyConstants>(feeder.Rate()),
                                  static_cast<ChannelsConstants>(feeder.Channels()));
          return true;
        },
        &error))
        << error;
    top = view.Window();
    // The window manager's part: once the window shows and a second has played, close it.
    const std::string name = server.Name();
    std::thread closer([&] {
      Display* x = XOpenDisplay(name.c_str());
      ::Window window = viewtest::FindViewerWindow(x, 20000);
      std::this_thread::sleep_for(std::chrono::seconds(1));
      threadsWhilePlaying = usertest::ProcessThreadCount();
      if (window) viewtest::RequestClose(x, window);
      XCloseDisplay(x);
    });
    EXPECT_TRUE(view.Run(feeder, &error)) << error;
    closer.join();
  }
  // While it played there were the feeder and the closer besides this one, and nothing else:
  // the ticks need no thread of their own.
  EXPECT_EQ(threadsWhilePlaying.load(), threadsBefore + 2);
  // A thread that has just ended may take a moment to leave the task list.
  for (int i = 0; i < 100 && usertest::ProcessThreadCount() != threadsBefore; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(usertest::ProcessThreadCount(), threadsBefore);

  // The control drew into its window inside the viewer's window, about 33 times a second on an
  // idle machine, every time on this thread, the ticks among the messages its loop served.
  int controlDrawings = 0;
  for (const auto& d : log.drawn) {
    if (d.parent != top) continue;
    ++controlDrawings;
    EXPECT_EQ(d.thread, controlThread);
  }
  EXPECT_GE(controlDrawings, 8);
  UserSetDisplayBackend(log.display);
  UserCloseDisplay();
}

}  // namespace
