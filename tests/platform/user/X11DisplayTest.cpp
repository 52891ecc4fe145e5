// The X11 display against a real X server of the test's own: pictures read back from the server,
// input sent through the XTEST extension, and the message loop that serves both.
#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"
#include "platform/user/XvfbServer.h"

// Xlib's headers come last: their macros (Bool, None, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Bool
#undef None

namespace {

using usertest::Recorder;

// ---- pictures

std::vector<std::uint32_t> Composed(HWND hwnd) {
  // The rectangle's left and top are 0, so right and bottom serve as width and height. This is the
  // expected half of the comparison in ShowsItsComposition; OnScreen yields the other half in the
  // same row-by-row layout.
  RECT client{};
  GetClientRect(hwnd, &client);
  HBITMAP target = GdiCreateBitmap(client.right, client.bottom);
  std::vector<std::uint32_t> pixels;
  GdiPixels px{};
  if (target && UserComposeWindow(hwnd, target) && GdiGetPixels(target, &px)) {
    // Rows are px.stride elements apart, which need not equal the width, so the copy drops any
    // padding. The mask removes the top byte, leaving 0xRRGGBB values that compare equal to those
    // read from the X server.
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x) pixels.push_back(px.bits[y * px.stride + x] & 0xFFFFFF);
  }
  if (target) DeleteObject(target);
  return pixels;
}

// An opaque text output with no text paints just the rectangle in the background colour, so no
// brush has to be made and freed. The area is in client coordinates, and the function is also
// called from a second thread.
void Fill(HWND hwnd, const RECT& area, COLORREF colour) {
  HDC dc = GetDC(hwnd);
  SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &area, nullptr, 0, nullptr);
  ReleaseDC(hwnd, dc);
}

// Dispatches what arrives (keys translated) until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    MSG m;
    // The queue is emptied before the condition is looked at, so done() sees the effect of
    // everything that has arrived, including characters that TranslateMessage queued during this
    // same loop.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    // Tested before the deadline, so a condition fulfilled by the very last round still counts as
    // success.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The wait is cut into 20 ms slices because many conditions read the server's state over
    // another connection, and such a change need not bring a message to this thread.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// A recording class whose windows ask for a least size (context points at a POINT).
LRESULT MinimumSizeHook(Recorder& r, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Without a context the request falls through to the default handling, so the hook sets a least
  // size only for a recorder that carries a POINT.
  if (msg == WM_GETMINMAXINFO && r.context) {
    reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize = *static_cast<POINT*>(r.context);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Each test talks to its server over two connections: the display under test, opened by
// UserOpenDisplay, and m_x, which plays the user, the window manager or another program. The
// server handles the two independently, so results of one seen through the other are polled for
// with PumpUntil.
class X11DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { StartDisplay(); }

  // Kept apart from SetUp so that a derived fixture can prepare the environment first. A failed
  // ASSERT leaves only this function; the test framework then skips the test body but still runs
  // TearDown, which is why TearDown copes with a null m_x.
  void StartDisplay() {
    std::string error;
    ASSERT_TRUE(m_server.Start(&error)) << error;
    DisplayKind kind = DisplayKind::Headless;
    char message[256] = {};
    ASSERT_EQ(UserOpenDisplay("x11", m_server.Name().c_str(), &kind, message, sizeof message), S_OK) << message;
    ASSERT_EQ(kind, DisplayKind::X11);
    m_x = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(m_x, nullptr);
    // The values are not used, but the query needs somewhere to write them. It must succeed
    // because all pointer and key input here goes through this extension.
    int event, error2, major, minor;
    ASSERT_TRUE(XTestQueryExtension(m_x, &event, &error2, &major, &minor));
  }

  void TearDown() override {
    // The tests' recorders are gone by now: the windows go without them.
    for (HWND w : m_windows) {
      // All windows lose their recorder pointer before the first one is destroyed, since
      // destroying a parent also sends messages to its children, and those would otherwise reach
      // recorders that no longer exist.
      if (IsWindow(w)) SetWindowLongPtr(w, GWLP_USERDATA, 0);
    }
    for (HWND w : m_windows) {
      // Destroying a parent takes its children along, and a test may have destroyed windows
      // itself, so each handle is checked again here.
      if (IsWindow(w)) DestroyWindow(w);
    }
    usertest::Drain();
    UserCloseDisplay();
    if (m_x) XCloseDisplay(m_x);
  }

  // A shown top-level window at (left, top) of the screen, waited for until the server maps it.
  HWND Top(Recorder* r, int left, int top, int width, int height, UINT classStyle = 0, const char* title = "") {
    static std::vector<std::string> names;
    // The style is part of the name because a class has one fixed style: CS_DBLCLKS, which is 8,
    // gives "X11TestTop8", while plain windows use "X11TestTop0".
    names.push_back("X11TestTop" + std::to_string(classStyle));
    // The tests index pixel rows by the width passed here, so they rely on the client area being
    // as large as the whole window despite the overlapped style.
    HWND w = CreateWindowEx(0, usertest::RecordingClass(names.back().c_str(), classStyle), title,
                            WS_OVERLAPPEDWINDOW, left, top, width, height, nullptr, nullptr, nullptr, r);
    m_windows.push_back(w);
    ShowWindow(w, SW_SHOW);
    // Reading pixels and setting the input focus need a mapped window, so callers may do both at
    // once after this returns. It is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(PumpUntil([&] { return Viewable(w); }));
    return w;
  }

  HWND Child(HWND parent, Recorder* r, int left, int top, int width, int height, UINT classStyle = 0) {
    static std::vector<std::string> names;
    names.push_back("X11TestChild" + std::to_string(classStyle));
    // The position is relative to the parent's client area. WS_VISIBLE shows the child at
    // creation, so there is no ShowWindow and no wait as in Top.
    HWND w = CreateWindowEx(0, usertest::RecordingClass(names.back().c_str(), classStyle), "", WS_CHILD | WS_VISIBLE,
                            left, top, width, height, parent, nullptr, nullptr, r);
    m_windows.push_back(w);
    return w;
  }

  bool Viewable(HWND w) {
    XWindowAttributes a{};
    // The id is tested first because asking the server about window 0 raises an X error, which
    // ends the process by default. IsViewable also requires the ancestors to be mapped, not just
    // the window itself.
    return UserX11Window(w) != 0 && XGetWindowAttributes(m_x, UserX11Window(w), &a) && a.map_state == IsViewable;
  }

  // What the screen shows where the window is.
  std::vector<std::uint32_t> OnScreen(HWND w) {
    RECT client{};
    GetClientRect(w, &client);
    std::vector<std::uint32_t> pixels;
    POINT origin = ScreenOf(w);
    // The root window is read, not the window itself, so anything lying on top appears in the
    // result; the covering test depends on that. The rectangle must lie wholly inside the screen,
    // or the request fails.
    XImage* image = XGetImage(m_x, DefaultRootWindow(m_x), origin.x, origin.y, client.right, client.bottom, AllPlanes,
                              ZPixmap);
    if (image == nullptr) return pixels;
    // XGetPixel takes care of the image's row padding and byte order. The low 24 bits are then
    // red, green and blue, so RGB(20, 180, 60) reads as 0x14B43C.
    for (int y = 0; y < client.bottom; ++y)
      for (int x = 0; x < client.right; ++x) pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }

  bool ShowsItsComposition(HWND w) {
    // Both pictures are taken anew in each round, after pending messages were dispatched, so the
    // comparison follows drawing that reaches the screen late.
    return PumpUntil([&] { return OnScreen(w) == Composed(w); });
  }

  POINT ScreenOf(HWND top) {
    int x = 0, y = 0;
    ::Window child;
    // Translating the window's own corner (0, 0) gives its place on the root, wherever it was put.
    // The window must have an X window at this point.
    XTranslateCoordinates(m_x, UserX11Window(top), DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
    return POINT{x, y};
  }

  // The point is in the top-level window's client coordinates. The delay, in milliseconds, is
  // spent by the server before it handles the event, and later requests of this connection wait
  // behind it.
  void MoveTo(HWND top, int x, int y, unsigned long delay = 0) {
    POINT origin = ScreenOf(top);
    XTestFakeMotionEvent(m_x, DefaultScreen(m_x), origin.x + x, origin.y + y, delay);
    // Xlib buffers requests, so without the flush the event could stay in this process while
    // PumpUntil waits for its effect.
    XFlush(m_x);
  }
  void Button(unsigned button, bool press, unsigned long delay = 0) {
    XTestFakeButtonEvent(m_x, button, press, delay);
    XFlush(m_x);
  }
  void Key(KeySym sym, bool press) {
    // A keycode names a physical key, so the shift state of the symbol is lost: typing 'A' takes
    // XK_a with XK_Shift_L held by a separate call.
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), press, 0);
    XFlush(m_x);
  }

  // Declared first and therefore destroyed last, after TearDown has closed both connections to it.
  x11test::XvfbServer m_server;
  Display* m_x = nullptr;
  // Handles stay listed after a test destroys the window; TearDown skips those.
  std::vector<HWND> m_windows;
};

// The messages of a kind a recorder got, with their parameters.
std::vector<usertest::Received> Of(const Recorder& r, std::initializer_list<UINT> kinds) {
  // The result keeps the order of arrival across all the kinds asked for, so callers can check
  // sequences. It holds copies, which stay valid after the recorder's messages are cleared.
  std::vector<usertest::Received> got;
  for (const auto& m : r.messages) {
    for (UINT k : kinds) {
      if (m.message == k) got.push_back(m);
    }
  }
  return got;
}

// ---- pictures

class X11Pictures : public X11DisplayTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The plain-image path is what a remote server without shared memory gets.
    if (!GetParam()) setenv("ONDREL_X11_NO_SHM", "1", 1);
    // The variable has to be set before the display opens and is removed right after, so later
    // tests in this process are not affected. A failed ASSERT in StartDisplay returns here, so the
    // removal still happens.
    StartDisplay();
    unsetenv("ONDREL_X11_NO_SHM");
  }
};

TEST_P(X11Pictures, TheWindowShowsItsStoreComposedWithItsVisibleChildren) {
  Recorder rt, rc, rg, rh;
  HWND top = Top(&rt, 40, 30, 160, 100);
  HWND child = Child(top, &rc, 10, 20, 60, 40);
  // In the top window's coordinates the child covers x 10 to 69 and y 20 to 59, and the grandchild
  // starts at (40, 40). Only x 40 to 69 and y 40 to 59 of it can be seen, so (45, 45) shows it and
  // (45, 65) does not.
  HWND grandchild = Child(child, &rg, 30, 20, 50, 50);  // reaches past its parent, which clips it
  HWND hidden = CreateWindowEx(0, usertest::RecordingClass("X11TestHidden"), "", WS_CHILD, 100, 10, 30, 30, top,
                               nullptr, nullptr, &rh);
  m_windows.push_back(hidden);
  Fill(top, RECT{0, 0, 160, 100}, RGB(200, 30, 40));
  Fill(child, RECT{0, 0, 60, 40}, RGB(20, 180, 60));
  Fill(grandchild, RECT{0, 0, 50, 50}, RGB(10, 20, 230));
  Fill(hidden, RECT{0, 0, 30, 30}, RGB(255, 255, 0));
  // Agreement alone would also hold if screen and composition were wrong in the same way, so fixed
  // pixels are checked afterwards. An index is row times width plus column.
  ASSERT_TRUE(ShowsItsComposition(top));
  std::vector<std::uint32_t> screen = OnScreen(top);
  EXPECT_EQ(screen[5 * 160 + 5], 0xC81E28u);     // the window's own
  EXPECT_EQ(screen[25 * 160 + 15], 0x14B43Cu);   // the child's
  EXPECT_EQ(screen[45 * 160 + 45], 0x0A14E6u);   // the grandchild's, inside the child
  EXPECT_EQ(screen[65 * 160 + 45], 0xC81E28u);   // the grandchild below the child's edge is cut off
  EXPECT_EQ(screen[15 * 160 + 110], 0xC81E28u);  // the hidden child shows nothing

  // A later drawing into a child alone reaches the screen.
  Fill(child, RECT{5, 5, 15, 15}, RGB(250, 250, 250));
  ASSERT_TRUE(ShowsItsComposition(top));
  EXPECT_EQ(OnScreen(top)[30 * 160 + 20], 0xFAFAFAu);
  // So does a window grown by the program, whose new part the window paints.
  MoveWindow(top, 40, 30, 220, 120, TRUE);
  // Only the strip gained by growing from 160 to 220 pixels is painted; the rest has to come from
  // what was drawn before.
  Fill(top, RECT{160, 0, 220, 120}, RGB(90, 90, 90));
  ASSERT_TRUE(ShowsItsComposition(top));
  EXPECT_EQ(OnScreen(top).size(), 220u * 120u);
}

// The generator gives the two runs readable names in place of the indexes 0 and 1.
INSTANTIATE_TEST_SUITE_P(SharedAndPlainImages, X11Pictures, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "SharedMemory" : "PlainImage"; });

TEST_F(X11DisplayTest, AnUncoveredPartIsShownAgainFromTheStoreWithoutPainting) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 120, 80);
  Fill(top, RECT{0, 0, 120, 80}, RGB(12, 34, 56));
  ASSERT_TRUE(ShowsItsComposition(top));
  // Another program's window covers part of it and goes away.
  XSetWindowAttributes a{};
  // Keeps a window manager from placing or decorating the cover, so it lands exactly at (20, 20).
  a.override_redirect = True;
  a.background_pixel = WhitePixel(m_x, DefaultScreen(m_x));
  ::Window cover = XCreateWindow(m_x, DefaultRootWindow(m_x), 20, 20, 50, 40, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapRaised(m_x, cover);
  // Unlike a flush, this waits until the server has carried out the requests.
  XSync(m_x, False);
  // The cover spans x 20 to 69 and y 20 to 59 of the screen and the window sits at its corner, so
  // pixel (30, 30) turns white once the cover is really visible.
  ASSERT_TRUE(PumpUntil([&] { return OnScreen(top)[30 * 120 + 30] == 0xFFFFFFu; }));
  // Taken after the cover is up, so only messages caused by its removal are examined below.
  const std::size_t before = r.messages.size();
  XDestroyWindow(m_x, cover);
  XSync(m_x, False);
  // This also dispatches messages, so a WM_PAINT caused by the uncovering would have been recorded
  // by the time the loop below looks.
  ASSERT_TRUE(ShowsItsComposition(top));
  for (std::size_t i = before; i < r.messages.size(); ++i) EXPECT_NE(r.messages[i].message, WM_PAINT);
}

TEST_F(X11DisplayTest, TheTitleFollowsTheWindowText) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 100, 60, 0, "first title");
  auto title = [&] {
    char* name = nullptr;
    std::string text;
    // Xlib allocates the name; it is copied into the string and then given back with XFree.
    if (XFetchName(m_x, UserX11Window(top), &name) && name) text = name;
    if (name) XFree(name);
    return text;
  };
  // Read without pumping: the title must already be set once the window is viewable.
  EXPECT_EQ(title(), "first title");
  SetWindowText(top, "second title");
  EXPECT_TRUE(PumpUntil([&] { return title() == "second title"; }));
}

// ---- pointer

TEST_F(X11DisplayTest, PointerInputGoesToTheWindowUnderThePointerInItsCoordinates) {
  Recorder rt, rc;
  HWND top = Top(&rt, 50, 40, 200, 150);
  // The child covers x 60 to 139 and y 30 to 79. The point (139, 79) is its last pixel, local (79,
  // 49), while (140, 80) lies one past it in both directions and belongs to the parent.
  Child(top, &rc, 60, 30, 80, 50);
  struct Case {
    const char* name;
    int x, y;
    unsigned button;
    UINT down, up;
    WPARAM held;
    Recorder* target;
    int localX, localY;
  } cases[] = {
      {"left in the parent", 10, 12, Button1, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, &rt, 10, 12},
      {"left in the child", 70, 40, Button1, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, &rc, 10, 10},
      {"right in the child", 139, 79, Button3, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, &rc, 79, 49},
      {"middle just past the child", 140, 80, Button2, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, &rt, 140, 80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rt.messages.clear();
    rc.messages.clear();
    MoveTo(top, c.x, c.y);
    Button(c.button, true);
    Button(c.button, false);
    // The release is the last of the three events sent, so once it has arrived the move and the
    // press are there too.
    ASSERT_TRUE(PumpUntil([&] { return !Of(*c.target, {c.up}).empty(); }));
    auto got = Of(*c.target, {WM_MOUSEMOVE, c.down, c.up});
    ASSERT_GE(got.size(), 3u);
    // Counted from the end, because extra moves may come before the press.
    const auto& move = got[got.size() - 3];
    const auto& down = got[got.size() - 2];
    const auto& up = got.back();
    EXPECT_EQ(move.message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(down.message, c.down);
    EXPECT_EQ(up.message, c.up);
    for (const auto* m : {&move, &down, &up}) {
      EXPECT_EQ(GET_X_LPARAM(m->lParam), c.localX);
      EXPECT_EQ(GET_Y_LPARAM(m->lParam), c.localY);
    }
    // The parameter gives the buttons held after the event: the press includes its own button, and
    // the release leaves none.
    EXPECT_EQ(down.wParam, c.held);
    EXPECT_EQ(up.wParam, 0u);
    // Nothing of it went to the other window.
    Recorder& other = c.target == &rt ? rc : rt;
    EXPECT_TRUE(Of(other, {c.down, c.up}).empty());
  }
}

TEST_F(X11DisplayTest, AWindowThatTookAPressKeepsThePointerUntilTheRelease) {
  Recorder rt, rc;
  HWND top = Top(&rt, 0, 0, 200, 150);
  Child(top, &rc, 20, 20, 50, 50);
  MoveTo(top, 30, 30);
  Button(Button1, true);
  MoveTo(top, 150, 120);  // out of the child, still in the window
  // The child's corner is at (20, 20), so this point becomes (230, -10) in its coordinates. The
  // negative value shows that positions outside the window are passed on signed and not clamped.
  MoveTo(top, 250, 10);   // out of the window altogether
  Button(Button1, false);
  ASSERT_TRUE(PumpUntil([&] { return !Of(rc, {WM_LBUTTONUP}).empty(); }));
  auto moves = Of(rc, {WM_MOUSEMOVE});
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), 230);
  EXPECT_EQ(GET_Y_LPARAM(moves.back().lParam), -10);
  // The button is still reported as held during the moves outside.
  EXPECT_EQ(moves.back().wParam, MK_LBUTTON);
  EXPECT_EQ(GET_X_LPARAM(Of(rc, {WM_LBUTTONUP}).back().lParam), 230);
  EXPECT_TRUE(Of(rt, {WM_LBUTTONDOWN, WM_LBUTTONUP}).empty());
  // Free again: the next move over the parent goes to the parent.
  MoveTo(top, 150, 120);
  EXPECT_TRUE(PumpUntil([&] { return !Of(rt, {WM_MOUSEMOVE}).empty(); }));
}

TEST_F(X11DisplayTest, TheWheelTurnsForTheFocusedWindowInNotches) {
  Recorder rt, rc;
  HWND top = Top(&rt, 30, 20, 200, 150);
  HWND child = Child(top, &rc, 100, 100, 40, 40);
  SetFocus(child);
  MoveTo(top, 10, 10);  // over the parent: the focused child still gets the wheel
  // X reports wheel turns as buttons: 4 is one notch up, 5 one notch down. Each notch is a press
  // and a release, yet the four events must give just two wheel messages.
  Button(Button4, true);
  Button(Button4, false);
  Button(Button5, true);
  Button(Button5, false);
  ASSERT_TRUE(PumpUntil([&] { return Of(rc, {WM_MOUSEWHEEL}).size() == 2; }));
  auto wheel = Of(rc, {WM_MOUSEWHEEL});
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[0].wParam), WHEEL_DELTA);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheel[1].wParam), -WHEEL_DELTA);
  POINT origin = ScreenOf(top);
  EXPECT_EQ(GET_X_LPARAM(wheel[0].lParam), origin.x + 10);  // screen coordinates
  EXPECT_EQ(GET_Y_LPARAM(wheel[0].lParam), origin.y + 10);
  // The wheel buttons must not show up as ordinary presses either, and the parent under the
  // pointer gets nothing.
  EXPECT_TRUE(Of(rt, {WM_MOUSEWHEEL, WM_LBUTTONDOWN, WM_MBUTTONDOWN, WM_RBUTTONDOWN}).empty());
}

TEST_F(X11DisplayTest, ASecondQuickPressIsADoubleClickByTheServersClock) {
  const std::vector<UINT> doubleClick{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP};
  const std::vector<UINT> twoClicks{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  struct Case {
    const char* name;
    UINT classStyle;
    int dx;
    unsigned long secondDelayMs;  // how much later the server sees the second press
    std::vector<UINT> expected;
  } cases[] = {
      {"quick, on the spot", CS_DBLCLKS, 0, 0, doubleClick},
      {"quick, two pixels off", CS_DBLCLKS, 2, 0, doubleClick},
      {"a class without double clicks", 0, 0, 0, twoClicks},
      {"three pixels off", CS_DBLCLKS, 3, 0, twoClicks},
      {"slower than the double-click time", CS_DBLCLKS, 0, GetDoubleClickTime() + 150, twoClicks},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    // Each case has its own window, since the class style decides whether double clicks are
    // reported. It is destroyed at the end of the round, before its recorder goes out of scope.
    HWND top = Top(&r, 0, 0, 100, 80, c.classStyle);
    // Far from any earlier press, so no pair spans two cases.
    MoveTo(top, 20 + row, 20);
    Button(Button1, true);
    Button(Button1, false);
    // The delay is attached to the move but holds back the press behind it as well. The test
    // itself does not sleep, so only the server's event times can tell the slow pair from a quick
    // one.
    MoveTo(top, 20 + row + c.dx, 20, c.secondDelayMs);
    Button(Button1, true);
    Button(Button1, false);
    ASSERT_TRUE(PumpUntil([&] { return r.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}).size() >= 4; },
                          5000 + static_cast<int>(c.secondDelayMs)));
    // In a double click the second press is replaced, not followed, by WM_LBUTTONDBLCLK, so both
    // sequences have four messages.
    EXPECT_EQ(r.Only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}), c.expected);
    DestroyWindow(top);
    row += 10;
  }
}

// ---- keys and focus

TEST_F(X11DisplayTest, KeysReachTheFocusedWindowAndTranslateIntoCharacters) {
  Recorder rt, rc;
  HWND top = Top(&rt, 0, 0, 120, 80);
  HWND child = Child(top, &rc, 10, 10, 40, 40);
  // The server accepts this only for a viewable window, which Top has waited for.
  XSetInputFocus(m_x, UserX11Window(top), RevertToParent, CurrentTime);
  XFlush(m_x);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == top; }));
  EXPECT_FALSE(Of(rt, {WM_SETFOCUS}).empty());
  // This moves the focus within the program; on the server the focus stays with the top-level
  // window.
  SetFocus(child);

  struct Case {
    const char* name;
    std::vector<KeySym> held;
    KeySym key;
    WPARAM virtualKey;
    // Empty for keys that type nothing, such as arrows. Control with S gives 0x13, the low five
    // bits of 'S' (0x53).
    std::vector<WPARAM> characters;
  } cases[] = {
      {"a letter", {}, XK_a, 'A', {'a'}},
      {"a shifted letter", {XK_Shift_L}, XK_a, 'A', {'A'}},
      {"a digit", {}, XK_7, '7', {'7'}},
      {"escape", {}, XK_Escape, VK_ESCAPE, {0x1B}},
      {"an arrow", {}, XK_Left, VK_LEFT, {}},
      {"control and a letter", {XK_Control_L}, XK_s, 'S', {0x13}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rc.messages.clear();
    // Modifiers go down before the key and come up after it, so the key is the last press and the
    // first release.
    for (KeySym k : c.held) Key(k, true);
    Key(c.key, true);
    Key(c.key, false);
    for (KeySym k : c.held) Key(k, false);
    const UINT lastUp = WM_KEYUP;
    // Counting one release per modifier plus one for the key means the whole sequence is in before
    // it is examined.
    ASSERT_TRUE(PumpUntil([&] { return Of(rc, {lastUp}).size() == c.held.size() + 1; }));
    std::vector<WPARAM> downs, ups, characters;
    for (const auto& m : Of(rc, {WM_KEYDOWN})) downs.push_back(m.wParam);
    for (const auto& m : Of(rc, {WM_KEYUP})) ups.push_back(m.wParam);
    for (const auto& m : Of(rc, {WM_CHAR})) characters.push_back(m.wParam);
    ASSERT_EQ(downs.size(), c.held.size() + 1);
    EXPECT_EQ(downs.back(), c.virtualKey);
    // The comparison covers the whole case, so it also shows that the held modifiers typed no
    // characters.
    EXPECT_EQ(characters, c.characters);
    const auto keyUp = Of(rc, {WM_KEYUP});
    // Steps back over the modifiers' releases: with one held there are two releases and the index
    // is 0; with none held there is one, again at index 0.
    const auto& released = keyUp[keyUp.size() - 1 - c.held.size()];
    EXPECT_EQ(released.wParam, c.virtualKey);
    // The shift leaves bits 31 and 30, the transition and the previous state; both set gives 3.
    EXPECT_EQ(static_cast<DWORD>(released.lParam) >> 30, 3u);  // was down, now going up
    EXPECT_TRUE(Of(rt, {WM_KEYDOWN, WM_CHAR}).empty());
  }

  // The server's focus moves elsewhere: the window system's focus goes, and comes back to the
  // child when the window gets it again.
  XSetInputFocus(m_x, PointerRoot, RevertToPointerRoot, CurrentTime);
  XFlush(m_x);
  ASSERT_TRUE(PumpUntil([&] { return GetFocus() == nullptr; }));
  EXPECT_FALSE(Of(rc, {WM_KILLFOCUS}).empty());
  XSetInputFocus(m_x, UserX11Window(top), RevertToParent, CurrentTime);
  XFlush(m_x);
  // Expecting the child and not the top-level window shows that the inner focus is remembered
  // while the server's focus is away.
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == child; }));
}

TEST_F(X11DisplayTest, AHeldKeyRepeatsAsPressesMarkedAsRepeats) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 80, 60);
  // Needs no flush of its own: requests of one connection are handled in order, and the flush in
  // Key sends this one ahead of the press.
  XSetInputFocus(m_x, UserX11Window(top), RevertToParent, CurrentTime);
  // The server's own auto-repeat, made quick.
  XkbSetAutoRepeatRate(m_x, XkbUseCoreKbd, 40, 20);
  Key(XK_b, true);
  // The key stays down during this wait, since releasing it would end the repeats.
  ASSERT_TRUE(PumpUntil([&] { return Of(r, {WM_KEYDOWN}).size() >= 3; }));
  Key(XK_b, false);
  ASSERT_TRUE(PumpUntil([&] { return !Of(r, {WM_KEYUP}).empty(); }));
  auto downs = Of(r, {WM_KEYDOWN});
  // Bit 30 tells whether the key was already down: clear for the first press, set for the repeats.
  EXPECT_EQ((static_cast<DWORD>(downs[0].lParam) >> 30) & 1, 0u);
  for (std::size_t i = 1; i < downs.size(); ++i) EXPECT_EQ((static_cast<DWORD>(downs[i].lParam) >> 30) & 1, 1u);
  // Repeats come without releases between them, and each types its character.
  EXPECT_EQ(Of(r, {WM_KEYUP}).size(), 1u);
  // PumpUntil translates each press and empties the queue before it returns, so the two counts can
  // be compared directly.
  EXPECT_EQ(Of(r, {WM_CHAR}).size(), downs.size());
}

// ---- size, close

TEST_F(X11DisplayTest, AUserResizeIsFollowedAndHeldAtTheLeastSize) {
  POINT least{200, 150};
  Recorder r;
  // Hook and context are set before the window is made, so its creation already runs with the
  // least size. The hook reads the POINT through the pointer whenever it is asked.
  r.hook = &MinimumSizeHook;
  r.context = &least;
  HWND top = Top(&r, 0, 0, 300, 200);
  // Reads the size the server holds, while clientIs reads the size the program sees. The tests
  // below need both, because a correction reaches the two sides at different times.
  auto geometry = [&] {
    ::Window root;
    int x, y;
    unsigned w = 0, h = 0, border, depth;
    XGetGeometry(m_x, UserX11Window(top), &root, &x, &y, &w, &h, &border, &depth);
    return std::pair<unsigned, unsigned>{w, h};
  };
  auto clientIs = [&](int w, int h) {
    RECT c{};
    GetClientRect(top, &c);
    return c.right == w && c.bottom == h;
  };

  // A resize from another connection acts like a user dragging the frame: the program learns of it
  // from the server.
  XResizeWindow(m_x, UserX11Window(top), 340, 260);
  XFlush(m_x);
  ASSERT_TRUE(PumpUntil([&] { return clientIs(340, 260); }));
  auto sizes = Of(r, {WM_SIZE});
  EXPECT_EQ(LOWORD(sizes.back().lParam), 340);
  EXPECT_EQ(HIWORD(sizes.back().lParam), 260);
  EXPECT_EQ(UserGetWindowBitmap(top) != nullptr, true);

  // Too small: held at the least size, and the X window is put back to it.
  XResizeWindow(m_x, UserX11Window(top), 120, 40);
  XFlush(m_x);
  ASSERT_TRUE(PumpUntil([&] { return clientIs(200, 150) && geometry() == std::pair<unsigned, unsigned>{200, 150}; }));
  // Narrower only: the height the user gave is kept.
  XResizeWindow(m_x, UserX11Window(top), 90, 300);
  XFlush(m_x);
  // The two dimensions are held separately: a width of 90 is raised to 200, while a height of 300
  // is above 150 and stays.
  ASSERT_TRUE(PumpUntil([&] { return clientIs(200, 300) && geometry() == std::pair<unsigned, unsigned>{200, 300}; }));
  // The window manager hears of the least size too.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(m_x, UserX11Window(top), &hints, &supplied));
  // The flag marks the minimum fields as filled in; without it their values mean nothing.
  EXPECT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 200);
  EXPECT_EQ(hints.min_height, 150);
}

TEST_F(X11DisplayTest, TheWindowManagersCloseRequestArrivesAsClose) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 80, 60);
  // Kept now, because the window reports an id of 0 once it is destroyed and the server still has
  // to be searched for the old one.
  const ::Window xid = UserX11Window(top);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = xid;
  close.xclient.message_type = XInternAtom(m_x, "WM_PROTOCOLS", False);
  // Format 32 makes the receiver read the data as longs, the l member, even where a long has 64
  // bits.
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(m_x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window,
  // which is the display under test.
  XSendEvent(m_x, xid, False, NoEventMask, &close);
  XFlush(m_x);
  // The default handling of WM_CLOSE destroys the window, and its X window goes with it.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(top); }));
  EXPECT_FALSE(Of(r, {WM_CLOSE}).empty());
  EXPECT_EQ(UserX11Window(top), 0u);
  auto stillThere = [&] {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    // Lists the direct children of the root, where the top-level window was if nothing reparented
    // it. The list is allocated by Xlib and freed below.
    if (XQueryTree(m_x, DefaultRootWindow(m_x), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) found = found || children[i] == xid;
      if (children) XFree(children);
    }
    return found;
  };
  // Polled because the destruction travels over the other connection and may reach the server
  // after this query.
  EXPECT_TRUE(PumpUntil([&] { return !stillThere(); }));
}

TEST_F(X11DisplayTest, AWindowDestroyedByAnotherClientIsAskedToClose) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 80, 60);
  // The X window vanishes without the program's doing. It must answer with exactly one WM_CLOSE,
  // whose default handling then destroys the window on its own side.
  XDestroyWindow(m_x, UserX11Window(top));
  XFlush(m_x);
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(top); }));
  EXPECT_EQ(Of(r, {WM_CLOSE}).size(), 1u);
}

// ---- the loop

double ThreadCpuMs() {
  timespec t{};
  // Counts processor time of the calling thread alone. A sleeping wait adds next to nothing, a
  // spinning one adds about as much as the clock on the wall, and the helper threads are left out.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

TEST_F(X11DisplayTest, AWaitingLoopSleepsUntilInputPostsOrSendsWakeIt) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 100, 80);
  Fill(top, RECT{0, 0, 100, 80}, RGB(1, 2, 3));
  // Finishes the drawing before measuring, so that presenting it is not charged to the wait.
  ASSERT_TRUE(ShowsItsComposition(top));
  const DWORD mainThread = GetCurrentThreadId();

  // Pointer input from the server wakes GetMessage.
  std::thread mover([this, top] {
    // Gives the main thread time to fall asleep in GetMessage. A loop that spun for these 150 ms
    // would exceed the 50 ms allowed below.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    // The thread opens its own connection so that m_x is not used from two threads at once.
    Display* other = XOpenDisplay(m_server.Name().c_str());
    ::Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(other, UserX11Window(top), DefaultRootWindow(other), 30, 40, &x, &y, &child);
    XTestFakeMotionEvent(other, DefaultScreen(other), x, y, 0);
    // Closing also sends what is still buffered, so the motion event needs no separate flush.
    XCloseDisplay(other);
  });
  double cpu = ThreadCpuMs();
  MSG m{};
  do {
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    DispatchMessage(&m);
  } while (m.message != WM_MOUSEMOVE);
  mover.join();
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 30);
  // Asleep, not spinning, while nothing came.
  EXPECT_LT(ThreadCpuMs() - cpu, 50.0);

  // A message sent from another thread is served inside the wait, on this thread.
  std::atomic<LRESULT> answer{0};
  r.messages.clear();
  r.replyTo = WM_USER + 7;
  r.reply = 42;
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Returns only when the main thread has answered, so the message posted next cannot arrive
    // before the sent one was served.
    answer = SendMessage(top, WM_USER + 7, 0, 0);
    PostMessage(top, WM_USER + 8, 0, 0);
  });
  cpu = ThreadCpuMs();
  do {
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), TRUE);
    // The sent message is handled inside GetMessage and not returned by it, so the posted WM_USER
    // + 8 is what ends this loop.
    DispatchMessage(&m);
  } while (m.message != WM_USER + 8);
  sender.join();
  EXPECT_LT(ThreadCpuMs() - cpu, 50.0);
  // The answer was stored before the post that ended the loop, and the thread has been joined.
  EXPECT_EQ(answer.load(), 42);
  auto served = Of(r, {WM_USER + 7});
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].threadId, mainThread);

  // A timed message wait ends on time with nothing there.
  cpu = ThreadCpuMs();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 120, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_LT(ThreadCpuMs() - cpu, 50.0);
}

TEST_F(X11DisplayTest, AnotherThreadsDrawingIsPresentedByTheServingThread) {
  Recorder r;
  HWND top = Top(&r, 0, 0, 90, 70);
  Fill(top, RECT{0, 0, 90, 70}, RGB(0, 0, 0));
  ASSERT_TRUE(ShowsItsComposition(top));
  const DWORD mainThread = GetCurrentThreadId();
  const POINT origin = ScreenOf(top);
  const std::string name = m_server.Name();
  // Joined before the main thread waits or dispatches, so the drawing is complete and its
  // presentation is left to the wait below.
  std::thread([top] { Fill(top, RECT{10, 10, 50, 50}, RGB(0, 200, 100)); }).join();
  // Only a wait runs on this thread: the drawing thread's change wakes it and it presents. A
  // watcher that sees the new picture on the screen posts the message that ends the wait.
  std::thread watcher([&] {
    Display* other = XOpenDisplay(name.c_str());
    // Gives up after 500 rounds of 10 ms, about 5 seconds plus the reads, and posts the message
    // even then. The main wait of 10 seconds thus normally ends with a message, and the final
    // pixel check tells whether the picture came.
    for (int i = 0; i < 500; ++i) {
      // One pixel is enough: (20, 20) lies inside the filled square from 10 to 49, whose colour
      // RGB(0, 200, 100) reads as 0x00C864.
      XImage* image = XGetImage(other, DefaultRootWindow(other), origin.x + 20, origin.y + 20, 1, 1, AllPlanes, ZPixmap);
      const bool shown = image && (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0x00C864u;
      if (image) XDestroyImage(image);
      if (shown) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(other);
    PostThreadMessage(mainThread, WM_USER, 0, 0);
  });
  // With no handles to wait for, WAIT_OBJECT_0 means that a message arrived.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0);
  watcher.join();
  EXPECT_EQ(OnScreen(top)[20 * 90 + 20], 0x00C864u);
}

// ---- choosing the display

TEST(DisplayChoice, AnExplicitChoiceWinsThenTheEnvironmentThenWhatCanBeReached) {
  x11test::XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The table below holds pointers into this string, so it has to outlive the cases.
  const std::string reachable = server.Name();
  struct Case {
    const char* name;
    const char* choice;
    const char* environment;  // null: unset
    const char* display;
    HRESULT status;
    // The kind expected afterwards. A failed or rejected request leaves the program headless.
    DisplayKind kind;
  } cases[] = {
      {"auto with a server", "auto", nullptr, reachable.c_str(), S_OK, DisplayKind::X11},
      {"null is auto", nullptr, nullptr, reachable.c_str(), S_OK, DisplayKind::X11},
      {"auto without a server", "auto", nullptr, ":987", S_OK, DisplayKind::Headless},
      {"headless asked for", "headless", nullptr, reachable.c_str(), S_OK, DisplayKind::Headless},
      {"the environment says headless", "auto", "headless", reachable.c_str(), S_OK, DisplayKind::Headless},
      {"the choice beats the environment", "x11", "headless", reachable.c_str(), S_OK, DisplayKind::X11},
      {"x11 asked for, none there", "x11", nullptr, ":987", E_FAIL, DisplayKind::Headless},
      {"the environment asks for x11, none there", "auto", "x11", ":987", E_FAIL, DisplayKind::Headless},
      {"an unknown choice", "wayland", nullptr, reachable.c_str(), E_INVALIDARG, DisplayKind::Headless},
      {"an unknown environment value", "auto", "vnc", reachable.c_str(), E_INVALIDARG, DisplayKind::Headless},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.environment) {
      setenv(DisplayEnvironmentVariable, c.environment, 1);
    } else {
      unsetenv(DisplayEnvironmentVariable);
    }
    // Starts as X11 so that a headless result proves the call wrote it, also when it returns an
    // error.
    DisplayKind kind = DisplayKind::X11;
    char message[256] = {};
    EXPECT_EQ(UserOpenDisplay(c.choice, c.display, &kind, message, sizeof message), c.status) << message;
    EXPECT_EQ(kind, c.kind) << message;
    EXPECT_EQ(UserDisplayKind(), c.kind);
    // A text is expected in each case, on success as well as on failure.
    EXPECT_NE(message[0], '\0');
    // Called after failures too, so each case starts with no display open.
    UserCloseDisplay();
  }
  unsetenv(DisplayEnvironmentVariable);
}

TEST(DisplayChoice, WindowsMadeBeforeTheDisplayOpensAreShownAndHeadlessAgainAfterItCloses) {
  x11test::XvfbServer server;
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Recorder r;
  // Made while no display is open, so it has no X window until the one below opens.
  HWND early = usertest::TopWindow(&r, 60, 40);
  // Kind and message are optional: null pointers and a size of 0 are accepted.
  ASSERT_EQ(UserOpenDisplay("x11", server.Name().c_str(), nullptr, nullptr, 0), S_OK);
  EXPECT_NE(UserX11Window(early), 0u);
  UserCloseDisplay();
  EXPECT_EQ(UserX11Window(early), 0u);
  EXPECT_EQ(UserDisplayKind(), DisplayKind::Headless);
  // Headless again: the window still draws into its store and the loop still runs.
  Fill(early, RECT{0, 0, 60, 40}, RGB(9, 9, 9));
  PostMessage(early, WM_USER, 0, 0);
  MSG m;
  // The filter admits only this message for this window, so others left in the queue cannot
  // satisfy the check.
  EXPECT_TRUE(PeekMessage(&m, early, WM_USER, WM_USER, PM_REMOVE));
  // Destroyed here because this test has no fixture to do it, and while its recorder still exists.
  DestroyWindow(early);
}

}  // namespace
