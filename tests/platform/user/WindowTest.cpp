// Window classes and windows: creation, destruction, geometry messages, window data, visibility.
#include <gtest/gtest.h>

#include <thread>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using usertest::Recorder;

// Every message any recording window got, in order across windows, for destruction order.
struct Journal {
  // Each pair names the window and the message it got, so a window that is destroyed normally adds
  // two entries.
  std::vector<std::pair<HWND, UINT>> entries;
};
// Points to a journal local to the running test, and null means that nothing is recorded. The test
// must reset it before its journal goes out of scope, because the window procedure may still be
// called later.
Journal* g_journal = nullptr;

// Records only the two destruction messages and passes everything on to the default handler. It
// writes through a plain global without a lock, so its windows should be destroyed on the thread
// that owns the journal.
LRESULT JournalProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (g_journal && (msg == WM_DESTROY || msg == WM_NCDESTROY)) {
    // Children still exist while their parent handles WM_DESTROY.
    g_journal->entries.push_back({hwnd, msg});
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Looks the class up first because registering a taken name fails. This lets the function be
// called again within the same process.
const char* JournalClass() {
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, "UserTestJournal", &wc)) {
    wc.lpfnWndProc = JournalProc;
    wc.lpszClassName = "UserTestJournal";
    EXPECT_NE(RegisterClass(&wc), 0);
  }
  return "UserTestJournal";
}

TEST(Classes, RegisterOnceLookUpAndUnregisterOnlyWhenUnused) {
  WNDCLASS wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_WINDOW + 1));
  wc.lpszClassName = "UserTestClassLife";
  ATOM atom = RegisterClass(&wc);
  ASSERT_NE(atom, 0);
  EXPECT_EQ(RegisterClass(&wc), 0);  // the name is taken
  WNDCLASS got{};
  ASSERT_TRUE(GetClassInfo(nullptr, "usertestclasslife", &got));  // names ignore case
  // The three styles have the values 2, 1 and 8, which add up to 0xB.
  EXPECT_EQ(got.style, 0xBu);
  EXPECT_EQ(got.lpfnWndProc, &DefWindowProc);
  // The lookup above used lower case, but the class reports its name as it was registered.
  EXPECT_STREQ(got.lpszClassName, "UserTestClassLife");

  HWND w = CreateWindowEx(0, "UserTestClassLife", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                          nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetClassLong(w, GCL_STYLE), 0xBu);
  // The background comes back exactly as it was given, as colour index plus one, and is not turned
  // into a real brush handle.
  EXPECT_EQ(GetClassLongPtr(w, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_WINDOW + 1));
  EXPECT_EQ(GetClassLongPtr(w, GCW_ATOM), atom);
  EXPECT_FALSE(UnregisterClass("UserTestClassLife", nullptr));  // still has a window
  DestroyWindow(w);
  EXPECT_TRUE(UnregisterClass("UserTestClassLife", nullptr));
  EXPECT_FALSE(GetClassInfo(nullptr, "UserTestClassLife", &got));

  // Everything else is zero, so this class has a name but no window procedure, which is enough for
  // it to be refused.
  WNDCLASS bad{};
  bad.lpszClassName = "UserTestNoProc";
  EXPECT_EQ(RegisterClass(&bad), 0);
  EXPECT_EQ(RegisterClass(nullptr), 0);
}

TEST(Windows, CreationSendsNcCreateCreateSizeAndMoveWithTheCreateStruct) {
  // Filled from inside WM_CREATE and checked after creation. The create struct is copied by value
  // because the message only lends a pointer to it.
  struct Seen {
    CREATESTRUCT cs{};
    bool haveCreate = false;
    RECT clientDuringCreate{};
  } seen;
  Recorder r;
  // The hook is a plain function pointer, so its lambda cannot capture anything. The recorder's
  // context carries the address of the results instead.
  r.context = &seen;
  r.hook = [](Recorder& rec, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_CREATE) {
      auto* s = static_cast<Seen*>(rec.context);
      s->cs = *reinterpret_cast<CREATESTRUCT*>(lp);
      s->haveCreate = true;
      // Asked during WM_CREATE to show that the size is already in place then, before WM_SIZE
      // announces it.
      GetClientRect(hwnd, &s->clientDuringCreate);
    }
    return DefWindowProc(hwnd, msg, wp, lp);
  };
  HWND w = CreateWindowEx(0, usertest::RecordingClass("UserTestCreate"), "name", WS_POPUP, 7, 9, 40,
                          30, nullptr, nullptr, nullptr, &r);
  ASSERT_NE(w, nullptr);
  // Names returns everything that was received, so an additional message during creation would
  // fail this check as well.
  EXPECT_EQ(r.Names(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
  ASSERT_TRUE(seen.haveCreate);
  EXPECT_EQ(seen.cs.lpCreateParams, &r);
  EXPECT_EQ(seen.cs.x, 7);
  EXPECT_EQ(seen.cs.y, 9);
  EXPECT_EQ(seen.cs.cx, 40);
  EXPECT_EQ(seen.cs.cy, 30);
  EXPECT_EQ(static_cast<DWORD>(seen.cs.style), WS_POPUP);
  EXPECT_STREQ(seen.cs.lpszName, "name");
  EXPECT_EQ(seen.clientDuringCreate.right, 40);
  // The indices follow from the order checked above: 2 is WM_SIZE with width and height, 3 is
  // WM_MOVE with x and y. The first value of each pair sits in the low half.
  EXPECT_EQ(r.messages[2].lParam, MAKELPARAM(40, 30));
  EXPECT_EQ(r.messages[3].lParam, MAKELPARAM(7, 9));
  DestroyWindow(w);
}

TEST(Windows, CreationFailsCleanlyForBadArgumentsOrARefusingProcedure) {
  EXPECT_EQ(CreateWindowEx(0, "UserTestNoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  const char* cls = usertest::RecordingClass("UserTestRefuse");
  EXPECT_EQ(CreateWindowEx(0, cls, "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);  // a child needs a parent
  // Without a recorder the procedure just forwards to the default handler. The handle is destroyed
  // at once to serve as a parent that no longer exists.
  HWND stale = usertest::TopWindow(nullptr, 5, 5);
  DestroyWindow(stale);
  EXPECT_EQ(CreateWindowEx(0, cls, "", WS_CHILD, 0, 0, 1, 1, stale, nullptr, nullptr, nullptr), nullptr);

  Recorder r;
  r.replyTo = WM_CREATE;
  // Answering WM_CREATE with -1 refuses the window. By then it already exists, so it is taken down
  // with the usual two destruction messages and the caller gets null.
  r.reply = -1;
  EXPECT_EQ(CreateWindowEx(0, cls, "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, &r), nullptr);
  EXPECT_EQ(r.Names(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  // CreateWindowEx returned null, so the handle can only be learnt from the first recorded
  // message.
  HWND refused = r.messages[0].hwnd;
  EXPECT_FALSE(IsWindow(refused));
}

TEST(Windows, MoveAndSizeMessagesCarryTheClientOriginAndSizeAsSignedHalves) {
  struct Case {
    int x, y, w, h;
    UINT flags;
    // The rows build on each other, each starting from the geometry the previous one left. In the
    // third row SWP_NOMOVE makes the given position (0, 0) count for nothing, so the window stays
    // at (-5, -7) and the fourth row changes nothing.
    std::vector<UINT> expected;
  } cases[] = {
      {10, 20, 100, 50, SWP_NOZORDER, {WM_MOVE, WM_SIZE}},
      {-5, -7, 100, 50, SWP_NOZORDER | SWP_NOSIZE, {WM_MOVE}},
      {0, 0, 300, 1, SWP_NOZORDER | SWP_NOMOVE, {WM_SIZE}},
      {-5, -7, 300, 1, SWP_NOZORDER, {}},  // nothing changed: nothing sent
      {40000, 3, 2, 2, SWP_NOZORDER, {WM_MOVE, WM_SIZE}},
  };
  Recorder r;
  // Created hidden, so that no painting mixes with the geometry messages.
  HWND w = usertest::TopWindow(&r, 1, 1, 0, 0);
  ASSERT_NE(w, nullptr);
  RECT cur{0, 0, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    r.messages.clear();
    ASSERT_TRUE(SetWindowPos(w, nullptr, c.x, c.y, c.w, c.h, c.flags));
    // The test keeps its own copy of the geometry and applies the flags as the window should: a
    // move keeps the size, and a resize keeps the origin.
    if (!(c.flags & SWP_NOMOVE)) cur = RECT{c.x, c.y, c.x + (cur.right - cur.left), c.y + (cur.bottom - cur.top)};
    if (!(c.flags & SWP_NOSIZE)) cur = RECT{cur.left, cur.top, cur.left + c.w, cur.top + c.h};
    EXPECT_EQ(r.Only({WM_MOVE, WM_SIZE}), c.expected);
    for (auto& m : r.messages) {
      if (m.message == WM_MOVE) {
        // Positions travel as signed 16-bit halves. The last row's x of 40000 therefore arrives as
        // 40000 - 65536 = -25536, while GetWindowRect below still reports the full 40000.
        EXPECT_EQ(GET_X_LPARAM(m.lParam), static_cast<SHORT>(cur.left));
        EXPECT_EQ(GET_Y_LPARAM(m.lParam), cur.top);
      } else if (m.message == WM_SIZE) {
        EXPECT_EQ(m.wParam, SIZE_RESTORED);
        EXPECT_EQ(LOWORD(m.lParam), cur.right - cur.left);
        EXPECT_EQ(HIWORD(m.lParam), cur.bottom - cur.top);
      }
    }
    RECT client{}, window{};
    ASSERT_TRUE(GetClientRect(w, &client));
    ASSERT_TRUE(GetWindowRect(w, &window));
    // The client rectangle is relative to itself, so it starts at 0 wherever the window is and its
    // right and bottom edges are the size.
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.right, cur.right - cur.left);
    EXPECT_EQ(client.bottom, cur.bottom - cur.top);
    EXPECT_EQ(window.left, cur.left);
    EXPECT_EQ(window.top, cur.top);
  }
  r.messages.clear();
  ASSERT_TRUE(MoveWindow(w, 1, 2, 3, 4, TRUE));
  EXPECT_EQ(r.Only({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
  // WM_SIZE is sent after WM_MOVE, so the last message carries the new width 3 and height 4.
  EXPECT_EQ(r.messages.back().lParam, MAKELPARAM(3, 4));
  // A made-up handle value that belongs to no window is reported as a failure.
  EXPECT_FALSE(SetWindowPos(reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234560)), nullptr,
                            0, 0, 1, 1, 0));
  DestroyWindow(w);
}

TEST(Windows, DestroyingAParentDestroysItsChildrenFirst) {
  Journal j;
  g_journal = &j;
  const char* cls = JournalClass();
  HWND parent = CreateWindowEx(0, cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  HWND a = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr,
                          nullptr);
  // Hidden, unlike its sibling, to show that destruction reaches children whether or not they are
  // visible.
  HWND b = CreateWindowEx(0, cls, "", WS_CHILD, 10, 0, 10, 10, parent, nullptr, nullptr, nullptr);
  HWND grandchild = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE, 1, 1, 2, 2, a, nullptr, nullptr,
                                   nullptr);
  ASSERT_TRUE(parent && a && b && grandchild);
  EXPECT_EQ(GetParent(a), parent);
  EXPECT_EQ(GetParent(grandchild), a);
  // Left in the queue on purpose. Destroying the window must discard it, even though only an
  // ancestor is destroyed directly.
  PostMessage(grandchild, WM_APP, 0, 0);
  ASSERT_TRUE(DestroyWindow(parent));
  // Recording ends here, before the journal goes out of scope.
  g_journal = nullptr;
  for (HWND h : {parent, a, b, grandchild}) EXPECT_FALSE(IsWindow(h));
  // Gives the place of a window's message in the journal. A missing entry fails the test and
  // yields the journal's size, which is larger than any real position.
  auto pos = [&](HWND h, UINT m) {
    auto it = std::find(j.entries.begin(), j.entries.end(), std::make_pair(h, m));
    EXPECT_NE(it, j.entries.end());
    return it - j.entries.begin();
  };
  // Four windows with two messages each. The parent's WM_DESTROY takes position 0 and its
  // WM_NCDESTROY position 7, so everything about its descendants lies in between.
  EXPECT_EQ(j.entries.size(), 8u);
  EXPECT_EQ(pos(parent, WM_DESTROY), 0);  // the parent hears first, with its children alive
  EXPECT_LT(pos(a, WM_DESTROY), pos(grandchild, WM_DESTROY));
  for (HWND child : {a, b, grandchild}) {
    EXPECT_LT(pos(child, WM_NCDESTROY), pos(parent, WM_NCDESTROY));
  }
  EXPECT_LT(pos(grandchild, WM_NCDESTROY), pos(a, WM_NCDESTROY));
  EXPECT_EQ(pos(parent, WM_NCDESTROY), 7);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_FALSE(DestroyWindow(parent));
}

TEST(Windows, OnlyTheOwningThreadMayDestroyAWindow) {
  Recorder r;
  HWND w = usertest::MessageWindow(&r);
  // Starts as TRUE, so only a refused call on the other thread can make it FALSE. The thread is
  // joined right away, which keeps the captured references valid.
  BOOL fromOther = TRUE;
  std::thread([&] { fromOther = DestroyWindow(w); }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_TRUE(DestroyWindow(w));
}

TEST(Windows, WindowDataKeepsValuesAndReturnsThePreviousOne) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 5, 5);
  ASSERT_NE(w, nullptr);
  // The recording class reserves one pointer of window data at offset 0.
  EXPECT_EQ(GetWindowLongPtr(w, 0), 0);
  // Each write returns the value it replaces: 0 at first, then 0x1234 when -9 is stored.
  EXPECT_EQ(SetWindowLongPtr(w, 0, 0x1234), 0);
  EXPECT_EQ(SetWindowLongPtr(w, 0, -9), 0x1234);
  EXPECT_EQ(GetWindowLongPtr(w, 0), -9);
  // With 8-byte pointers, reading at offset 1 would end at byte 9, one past the reserved 8. Such
  // an access gives 0, and so does the write at offset 8 that begins right behind them.
  EXPECT_EQ(GetWindowLongPtr(w, 1), 0);  // would run past the reserved bytes
  EXPECT_EQ(SetWindowLongPtr(w, 8, 5), 0);
  // RecordingProc stored this pointer during WM_NCCREATE, and the writes to the window's own data
  // did not disturb it.
  EXPECT_EQ(GetWindowLongPtr(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&r));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)), WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(GetWindowLongPtr(nullptr, GWLP_USERDATA), 0);

  // Subclassing: the new procedure sees messages first and forwards to the old one.
  static WNDPROC previous = nullptr;
  static int seen = 0;
  // Reset by hand because a static keeps its value if the test is run again in the same process.
  seen = 0;
  WNDPROC sub = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_APP) ++seen;
    return CallWindowProc(previous, h, m, wp, lp);
  };
  previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  EXPECT_EQ(previous, &usertest::RecordingProc);
  SendMessage(w, WM_APP, 0, 0);
  EXPECT_EQ(seen, 1);
  // The recorder got the message as well, which shows that the call was forwarded to the old
  // procedure.
  EXPECT_EQ(r.Only({WM_APP}).size(), 1u);
  DestroyWindow(w);
}

TEST(Windows, VisibilityFollowsTheAncestorsAndShowWindowReportsThePreviousState) {
  Recorder rp, rc;
  HWND parent = usertest::TopWindow(&rp, 20, 20, 0, 0);
  HWND child = CreateWindowEx(0, usertest::RecordingClass("UserTestChild"), "", WS_CHILD | WS_VISIBLE,
                              0, 0, 5, 5, parent, nullptr, nullptr, &rc);
  EXPECT_FALSE(IsWindowVisible(child));  // its parent is hidden
  // The return value tells whether the window was visible before: false on this first call, true
  // when the call is repeated below.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(parent));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(parent, SW_SHOW));
  // Showing a window that is already visible sends no second WM_SHOWWINDOW.
  EXPECT_EQ(rp.Only({WM_SHOWWINDOW}).size(), 1u);
  // Showing the parent paints the child that was waiting for it.
  usertest::Drain();
  EXPECT_EQ(rc.Only({WM_PAINT}).size(), 1u);
  EXPECT_TRUE(ShowWindow(child, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  // The child is shown while its parent is hidden, so it cannot be painted yet. Only showing the
  // parent makes its paint due, which brings the total to two.
  ShowWindow(parent, SW_HIDE);
  ShowWindow(child, SW_SHOW);
  ShowWindow(parent, SW_SHOW);
  usertest::Drain();
  EXPECT_EQ(rc.Only({WM_PAINT}).size(), 2u);
  DestroyWindow(parent);
}

TEST(Windows, FocusMovesWithKillAndSetFocusMessages) {
  Recorder ra, rb;
  HWND a = usertest::TopWindow(&ra, 5, 5);
  HWND b = usertest::TopWindow(&rb, 5, 5);
  EXPECT_EQ(SetFocus(a), nullptr);
  EXPECT_EQ(GetFocus(), a);
  EXPECT_EQ(SetFocus(b), a);
  // The first window gained the focus and then lost it, and heard of each change once.
  ASSERT_EQ(ra.Only({WM_SETFOCUS, WM_KILLFOCUS}), (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS}));
  EXPECT_EQ(rb.messages.back().message, WM_SETFOCUS);
  // WM_SETFOCUS names the window that had the focus before.
  EXPECT_EQ(rb.messages.back().wParam, reinterpret_cast<WPARAM>(a));
  DestroyWindow(b);
  EXPECT_EQ(GetFocus(), nullptr);  // a destroyed window loses the focus
  DestroyWindow(a);
}

}  // namespace

namespace {

// Goes through creation, moving and pointer input with coordinates close to the limits of a 32-bit
// integer, where adding a width to a position would overflow. The window has to stay usable: once
// it is given a small size, it gets a backing store and a surface again.
TEST(Windows, ExtremeGeometryIsHeldInRangeAndAStoreTooLargeToAllocateIsAbsent) {
  Recorder r;
  HWND w = CreateWindowEx(0, usertest::RecordingClass("UserTestHuge"), "", WS_POPUP, 0x7FFFFFF0,
                          -0x7FFFFFF0, 1 << 20, 1 << 20, nullptr, nullptr, nullptr, &r);
  ASSERT_NE(w, nullptr);
  RECT wr{};
  ASSERT_TRUE(GetWindowRect(w, &wr));
  // The requested left edge plus 1048576 exceeds the largest int. A right edge beyond the left
  // one, with the full width kept, shows that the position was pulled back into range.
  EXPECT_GT(wr.right, wr.left);
  EXPECT_LT(wr.top, 0);
  EXPECT_EQ(wr.right - wr.left, 1 << 20);
  EXPECT_EQ(UserGetWindowBitmap(w), nullptr);  // a million by a million pixels is refused
  // Without a store there is nothing to draw on, so no surface is handed out.
  EXPECT_EQ(GetDC(w), nullptr);
  usertest::Drain();
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, SWP_NOZORDER));
  ASSERT_TRUE(UserInjectPointer(w, PointerAction::LeftDown, -0x7FFFFFFF, 0x7FFFFFFF, 1));
  ASSERT_TRUE(UserInjectPointer(w, PointerAction::LeftDown, 0x7FFFFFFF, -0x7FFFFFFF, 2));
  ASSERT_TRUE(MoveWindow(w, 0, 0, 8, 8, TRUE));
  ASSERT_NE(UserGetWindowBitmap(w), nullptr);  // a sane size gets its store back
  HDC dc = GetDC(w);
  EXPECT_NE(dc, nullptr);
  ReleaseDC(w, dc);
  usertest::Drain();
  DestroyWindow(w);
}

}  // namespace

namespace {

TEST(Windows, AnUpdateRequestedFromAnotherThreadWakesTheOwnerToPaint) {
  // Shared by both threads, so it must outlive the owner thread. The ready event is manual-reset
  // and stays set, while the painted event resets itself whenever a wait on it succeeds.
  struct Ctx {
    Recorder r;
    HWND w = nullptr;
    HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE painted = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  } ctx;
  ctx.r.context = &ctx;
  ctx.r.hook = [](Recorder& r, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    // The default handler runs first, so the window is already validated when the main thread is
    // told about the paint.
    LRESULT result = DefWindowProc(hwnd, msg, wp, lp);
    if (msg == WM_PAINT) SetEvent(static_cast<Ctx*>(r.context)->painted);
    return result;
  };
  DWORD ownerId = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        c->w = usertest::TopWindow(&c->r, 10, 10);
        // A new visible window is due for its first paint. Validating it here, before ready is
        // signalled, means that a later paint can only come from the main thread's request.
        ValidateRect(c->w, nullptr);
        SetEvent(c->ready);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
        DestroyWindow(c->w);
        return 0;
      },
      &ctx, 0, &ownerId);
  ASSERT_EQ(WaitForSingleObject(ctx.ready, 10000), WAIT_OBJECT_0);
  // A short wait that is meant to time out: it confirms that no paint happens by itself before the
  // window is invalidated.
  EXPECT_EQ(WaitForSingleObject(ctx.painted, 20), WAIT_TIMEOUT);
  // Called from a thread that does not own the window. The owner may be asleep in GetMessage with
  // an empty queue, so the request has to wake it as well as record the area.
  ASSERT_TRUE(InvalidateRect(ctx.w, nullptr, FALSE));
  EXPECT_EQ(WaitForSingleObject(ctx.painted, 10000), WAIT_OBJECT_0);
  PostThreadMessage(ownerId, WM_QUIT, 0, 0);
  // The owner destroys its window and ends before the events are closed and the shared context
  // goes out of scope.
  ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  for (HANDLE h : {t, ctx.ready, ctx.painted}) CloseHandle(h);
}

}  // namespace

namespace {

// Collects the handles of destroyed windows. The windows in this test end together with other
// threads, so the list is guarded by a mutex, and the test takes the same lock when it reads the
// list.
struct DestroyedLog final : IDisplayBackend {
  std::mutex m;
  std::vector<HWND> destroyed;
  void WindowCreated(HWND) override {}
  void WindowDestroyed(HWND w) override {
    std::lock_guard l(m);
    destroyed.push_back(w);
  }
  void WindowResized(HWND, int, int) override {}
  void AreaChanged(HWND, const RECT&) override {}
};

// Runs the same body on a thread from CreateThread and on a std::thread. Nothing in the body
// destroys its windows, so their disappearance must come from the end of the thread itself, and it
// has to be complete by the time the wait or join returns.
TEST(Windows, AThreadsWindowsGoWhenTheThreadEndsHoweverItWasStarted) {
  DestroyedLog log;
  UserSetDisplayBackend(&log);
  for (bool viaCreateThread : {true, false}) {
    SCOPED_TRACE(viaCreateThread ? "CreateThread" : "std::thread");
    HWND top = nullptr, child = nullptr, mine = nullptr;
    Recorder parentRecorder;
    // Owned by the main thread, so it must survive the end of the other thread, although one of
    // that thread's windows sits inside it.
    HWND parent = usertest::TopWindow(&parentRecorder, 30, 30);
    // Captures by reference, which works because both ways of starting it wait for the thread to
    // finish before the handles are read.
    auto body = [&] {
      top = usertest::TopWindow(nullptr, 5, 5);
      child = CreateWindowEx(0, usertest::RecordingClass("UserTestChild"), "", WS_CHILD | WS_VISIBLE,
                             0, 0, 2, 2, top, nullptr, nullptr, nullptr);
      // A window of this thread inside another thread's window goes too; the parent stays.
      mine = CreateWindowEx(0, usertest::RecordingClass("UserTestChild"), "", WS_CHILD | WS_VISIBLE,
                            0, 0, 2, 2, parent, nullptr, nullptr, nullptr);
      GetDC(top);  // never released: freed with the window
    };
    if (viaCreateThread) {
      usertest::RunOnThread(body);
    } else {
      std::thread(body).join();
    }
    for (HWND h : {top, child, mine}) EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindow(parent));
    {
      std::lock_guard l(log.m);
      for (HWND h : {top, child, mine}) {
        // The backend must hear of each window too, including the child that went with its top
        // window and the one inside the surviving parent.
        EXPECT_NE(std::find(log.destroyed.begin(), log.destroyed.end(), h), log.destroyed.end());
      }
    }
    DestroyWindow(parent);
  }
  // The log is a local object, so it is detached before it goes out of scope.
  UserSetDisplayBackend(nullptr);
}

}  // namespace
