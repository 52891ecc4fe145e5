// Injected pointer input: mouse messages, double clicks and delivery to the window's thread.
#include <gtest/gtest.h>

#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using usertest::Recorder;

struct Press {
  PointerAction action;
  int x, y;
  DWORD time;
};

std::vector<UINT> Deliver(HWND w, const std::vector<Press>& presses) {
  std::vector<UINT> got;
  for (const Press& p : presses) EXPECT_TRUE(UserInjectPointer(w, p.action, p.x, p.y, p.time));
  MSG m;
  while (PeekMessage(&m, w, WM_MOUSEMOVE, WM_MOUSELAST, PM_REMOVE)) got.push_back(m.message);
  return got;
}

constexpr auto Down = PointerAction::LeftDown;
constexpr auto Up = PointerAction::LeftUp;

TEST(Input, SecondPressMakesADoubleClickOnlyWhenQuickCloseAndAskedFor) {
  const std::vector<UINT> dbl{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  const std::vector<UINT> two{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  struct Case {
    const char* name;
    UINT classStyle;
    int x2, y2;
    DWORD t2;
    std::vector<UINT> expected;
  } cases[] = {
      {"quick and on the spot", CS_DBLCLKS, 10, 10, 100, dbl},
      {"at the edge of time and distance", CS_DBLCLKS, 12, 8, 500, dbl},
      {"class without double clicks", 0, 10, 10, 100, two},
      {"too slow", CS_DBLCLKS, 10, 10, 501, two},
      {"too far across", CS_DBLCLKS, 13, 10, 100, two},
      {"too far down", CS_DBLCLKS, 10, 7, 100, two},
  };
  DWORD base = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    HWND w = usertest::TopWindow(&r, 50, 50, c.classStyle);
    base += 10000;
    auto got = Deliver(w, {{Down, 10, 10, base}, {Up, 10, 10, base + 40}, {Down, c.x2, c.y2, base + c.t2},
                           {Up, c.x2, c.y2, base + c.t2 + 30}});
    EXPECT_EQ(got, c.expected);
    DestroyWindow(w);
  }
}

TEST(Input, APairIsUsedUpSoAThirdPressIsAPlainPress) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 50, 50, CS_DBLCLKS);
  auto got = Deliver(w, {{Down, 5, 5, 1000}, {Up, 5, 5, 1010}, {Down, 5, 5, 1020}, {Up, 5, 5, 1030},
                         {Down, 5, 5, 1040}, {Up, 5, 5, 1050}});
  EXPECT_EQ(got, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                    WM_LBUTTONDOWN, WM_LBUTTONUP}));
  // A press on another window does not pair with one on this window.
  Recorder r2;
  HWND other = usertest::TopWindow(&r2, 50, 50, CS_DBLCLKS);
  Deliver(w, {{Down, 5, 5, 5000}, {Up, 5, 5, 5010}});
  EXPECT_EQ(Deliver(other, {{Down, 5, 5, 5020}}), (std::vector<UINT>{WM_LBUTTONDOWN}));
  Deliver(other, {{Up, 5, 5, 5030}});
  DestroyWindow(w);
  DestroyWindow(other);
}

TEST(Input, PositionsTravelAsSignedHalvesWithButtonStateAndScreenPoint) {
  Recorder rp, rc;
  HWND parent = usertest::TopWindow(&rp, 100, 100);
  SetWindowPos(parent, nullptr, 100, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  HWND child = CreateWindowEx(0, usertest::RecordingClass("UserTestChild"), "", WS_CHILD | WS_VISIBLE,
                              10, 20, 50, 50, parent, nullptr, nullptr, &rc);
  ASSERT_TRUE(UserInjectPointer(child, PointerAction::Move, -3, 7, 42));
  ASSERT_TRUE(UserInjectPointer(child, Down, 4, -6, 43));
  ASSERT_TRUE(UserInjectPointer(child, PointerAction::Move, 300, -200, 44));
  ASSERT_TRUE(UserInjectPointer(child, Up, 1, 2, 45));
  struct Expect {
    UINT message;
    WPARAM keys;
    int x, y;
    DWORD time;
  } expected[] = {{WM_MOUSEMOVE, 0, -3, 7, 42},
                  {WM_LBUTTONDOWN, MK_LBUTTON, 4, -6, 43},
                  {WM_MOUSEMOVE, MK_LBUTTON, 300, -200, 44},
                  {WM_LBUTTONUP, 0, 1, 2, 45}};
  for (const Expect& e : expected) {
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, child, WM_MOUSEMOVE, WM_MOUSELAST, PM_REMOVE));
    EXPECT_EQ(m.message, e.message);
    EXPECT_EQ(m.wParam, e.keys);
    EXPECT_EQ(GET_X_LPARAM(m.lParam), e.x);
    EXPECT_EQ(GET_Y_LPARAM(m.lParam), e.y);
    EXPECT_EQ(m.time, e.time);
    EXPECT_EQ(m.pt.x, 110 + e.x);
    EXPECT_EQ(m.pt.y, 220 + e.y);
    DispatchMessage(&m);
    EXPECT_EQ(GetMessageTime(), e.time);
  }
  EXPECT_EQ(rc.Only({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}).size(), 4u);
  DestroyWindow(parent);
  EXPECT_FALSE(UserInjectPointer(child, PointerAction::Move, 0, 0, 0));
  Recorder rm;
  HWND messageOnly = usertest::MessageWindow(&rm);
  EXPECT_FALSE(UserInjectPointer(messageOnly, PointerAction::Move, 0, 0, 0));
  DestroyWindow(messageOnly);
}

TEST(Input, InjectedInputGoesToTheQueueOfTheWindowsThread) {
  struct Ctx {
    Recorder r;
    HWND w = nullptr;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  } ctx;
  DWORD ownerId = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        c->w = usertest::TopWindow(&c->r, 20, 20, CS_DBLCLKS);
        SetEvent(c->ready);
        MSG m;
        int clicks = 0;
        while (clicks < 1 && GetMessage(&m, nullptr, 0, 0) > 0) {
          if (m.message == WM_LBUTTONDBLCLK) ++clicks;
          DispatchMessage(&m);
        }
        DestroyWindow(c->w);
        return 0;
      },
      &ctx, 0, &ownerId);
  ASSERT_EQ(WaitForSingleObject(ctx.ready, 10000), WAIT_OBJECT_0);
  UserInjectPointer(ctx.w, Down, 1, 1, 10);
  UserInjectPointer(ctx.w, Up, 1, 1, 20);
  UserInjectPointer(ctx.w, Down, 1, 1, 30);
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(ctx.ready);
  auto mouse = ctx.r.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
  EXPECT_EQ(mouse, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}));
  for (auto& m : ctx.r.messages) EXPECT_EQ(m.threadId, ownerId);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_MOUSEMOVE, WM_MOUSELAST, PM_REMOVE));
}

}  // namespace
