// Painting: update regions, WM_PAINT generation, erasing, backing stores, surfaces, composition and
// what the display backend is told.
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/user/User.h"
#include "platform/user/UserTestSupport.h"

namespace {

using usertest::Recorder;

// A class background can be a system colour index plus one, cast to a brush handle, instead of a
// real brush. The added one keeps index 0 from turning into a null handle, which would mean no
// background at all.
HBRUSH SysBrush(int index) { return reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(index + 1)); }

// Reads one pixel straight from the bitmap's memory. The stride counts pixels, not bytes, so the
// index is y * stride + x. A position outside the bitmap gives a value with its top byte set,
// which matches none of the colours expected in these tests, so a store of the wrong size fails
// the comparison instead of being read out of bounds.
std::uint32_t Pixel(HBITMAP b, int x, int y) {
  GdiPixels p{};
  EXPECT_TRUE(GdiGetPixels(b, &p));
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return 0xDEADBEEF;
  return p.bits[y * p.stride + x];
}

// Returns -1 by -1 when the window's pixels cannot be had, so that a missing store can be told
// from an existing one of size 0 by 0.
SIZE StoreSize(HWND w) {
  GdiPixels p{};
  if (!GdiGetPixels(UserGetWindowBitmap(w), &p)) return SIZE{-1, -1};
  return SIZE{p.width, p.height};
}

// Paints a solid rectangle by drawing an empty string: with ETO_OPAQUE the rectangle is filled
// with the background colour even though there is no text. The surface keeps that background
// colour afterwards.
void Fill(HDC dc, RECT r, COLORREF c) {
  SetBkColor(dc, c);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// A window class whose background is the button face (192, 192, 192).
HWND FacedWindow(Recorder* r, int w, int h, UINT classStyle = 0) {
  static std::vector<std::string> names;
  // RecordingClass registers once per name and ignores the style on later calls, so the style has
  // to be part of the name. Without it, a second window with another style would silently get the
  // first class.
  names.push_back("UserTestFaced" + std::to_string(classStyle));
  const char* cls = usertest::RecordingClass(names.back().c_str(), classStyle, SysBrush(COLOR_BTNFACE));
  return CreateWindowEx(0, cls, "", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr, r);
}

TEST(Paint, PaintComesAfterPostedMessagesAndTheDefaultHandlerValidates) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 10, 10);
  ASSERT_NE(w, nullptr);
  usertest::Drain();  // the first paint of a new visible window
  ASSERT_EQ(r.Only({WM_PAINT}).size(), 1u);
  // Forgets the creation messages and the first paint, so that the counts below cover only what
  // this test causes.
  r.messages.clear();
  // The window is invalidated before anything is posted, so WM_PAINT coming last shows its lower
  // priority and not its order of arrival.
  InvalidateRect(w, nullptr, FALSE);
  PostMessage(w, WM_APP, 0, 0);
  PostMessage(w, WM_APP + 1, 0, 0);
  MSG m;
  std::vector<UINT> order;
  // The loop ends only because the default handler validates the window. If the update area
  // stayed, WM_PAINT would be generated again on each pass.
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    order.push_back(m.message);
    DispatchMessage(&m);
  }
  EXPECT_EQ(order, (std::vector<UINT>{WM_APP, WM_APP + 1, WM_PAINT}));
  RECT u;
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
  // UpdateWindow paints at once, without the queue, and only when something is due.
  r.messages.clear();
  UpdateWindow(w);
  EXPECT_TRUE(r.Only({WM_PAINT}).empty());
  InvalidateRect(w, nullptr, FALSE);
  UpdateWindow(w);
  EXPECT_EQ(r.Only({WM_PAINT}).size(), 1u);
  // UpdateWindow sent the paint straight to the procedure and the handler validated the area, so
  // nothing is left for the queue to generate.
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST(Paint, UnvalidatedPaintStaysDueAndHiddenWindowsAreNotPainted) {
  Recorder r;
  r.replyTo = WM_PAINT;  // handled without BeginPaint: nothing validated
  r.reply = 0;
  HWND w = usertest::TopWindow(&r, 10, 10);
  MSG m;
  // PM_REMOVE does not use up a WM_PAINT. It is generated from the update area, so the same
  // message turns up three times while nobody validates.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    DispatchMessage(&m);
  }
  // A null rectangle validates the whole client area and so ends the repetition without any
  // painting.
  ValidateRect(w, nullptr);
  EXPECT_FALSE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
  ShowWindow(w, SW_HIDE);
  // Hiding does not stop the area from being recorded. It only holds back the message until the
  // window is visible again.
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_FALSE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
  EXPECT_TRUE(GetUpdateRect(w, nullptr, FALSE));  // kept for when it is shown
  ShowWindow(w, SW_SHOW);
  ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_PAINT);
  DestroyWindow(w);
}

TEST(Paint, InvalidatedPartsAccumulateIntoThePaintRectangle) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 50, 40);
  usertest::Drain();
  // The first two join to (5, 2, 30, 10). The third is cut by the 50 by 40 client area to (45, 35,
  // 50, 40), and adding it gives (5, 2, 50, 40).
  RECT a{5, 5, 10, 10}, b{20, 2, 30, 8}, outside{45, 35, 90, 90};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  InvalidateRect(w, &outside, FALSE);
  RECT u{};
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u.left, 5);
  EXPECT_EQ(u.top, 2);
  EXPECT_EQ(u.right, 50);  // clipped to the client area
  EXPECT_EQ(u.bottom, 40);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ps.rcPaint.left, 5);
  EXPECT_EQ(ps.rcPaint.bottom, 40);
  EXPECT_FALSE(ps.fErase);
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));  // BeginPaint validates
  EXPECT_TRUE(EndPaint(w, &ps));
  EXPECT_FALSE(EndPaint(w, &ps));  // its surface went with the first EndPaint
  DestroyWindow(w);
}

// The update area is held as a single rectangle, so a validated part can be cut off only if it
// spans the area's full width or height and touches an edge. For the top band, (0, 0, 40, 15)
// covers x from 10 to 30 completely, so the top edge moves from 10 to 15. A hole would leave a
// shape that is no rectangle, and the area therefore stays as it was.
TEST(Paint, ValidatingPartOfTheUpdateRectangleRemovesWhatLeavesARectangle) {
  // The update area starts as (10, 10) to (30, 30).
  struct Case {
    const char* name;
    RECT valid;
    bool stillPending;
    RECT left;
  } cases[] = {
      {"all of it", {0, 0, 40, 40}, false, {}},
      {"a band across the top", {0, 0, 40, 15}, true, {10, 15, 30, 30}},
      {"a band across the bottom", {5, 25, 35, 40}, true, {10, 10, 30, 25}},
      {"a band down the left", {0, 0, 12, 40}, true, {12, 10, 30, 30}},
      {"a band down the right", {20, 10, 30, 30}, true, {10, 10, 20, 30}},
      {"a hole in the middle: kept whole", {15, 15, 20, 20}, true, {10, 10, 30, 30}},
      {"somewhere else", {31, 31, 40, 40}, true, {10, 10, 30, 30}},
  };
  Recorder r;
  HWND w = usertest::TopWindow(&r, 40, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left over. Invalidating adds to the pending area, so a
    // remainder would otherwise mix with the new one.
    ValidateRect(w, nullptr);
    RECT area{10, 10, 30, 30};
    InvalidateRect(w, &area, TRUE);
    ValidateRect(w, &c.valid);
    RECT u{};
    EXPECT_EQ(GetUpdateRect(w, &u, FALSE) != FALSE, c.stillPending);
    if (!c.stillPending) continue;
    EXPECT_EQ(u.left, c.left.left);
    EXPECT_EQ(u.top, c.left.top);
    EXPECT_EQ(u.right, c.left.right);
    EXPECT_EQ(u.bottom, c.left.bottom);
  }
  DestroyWindow(w);
}

TEST(Paint, EraseFillsWithTheClassBrushUnlessTheWindowErasesItself) {
  Recorder plain;
  HWND w = FacedWindow(&plain, 8, 6);
  ASSERT_NE(w, nullptr);
  usertest::Drain();
  // The recorder logs a message on entry, and the erase request arrives while the default handling
  // of WM_PAINT is still running. That is why WM_PAINT stands first although the erasing happens
  // before any drawing.
  EXPECT_EQ(plain.Only({WM_ERASEBKGND, WM_PAINT}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  HBITMAP store = UserGetWindowBitmap(w);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(Pixel(store, x, y), 0xC0C0C0u) << x << "," << y;
  }

  // A window that answers WM_ERASEBKGND itself keeps its pixels; one without a brush is told to
  // erase in the paint structure.
  Recorder own;
  own.replyTo = WM_ERASEBKGND;
  // A nonzero answer claims that the background has been erased, so the class brush is not used
  // and the store keeps the zeros it started with.
  own.reply = 1;
  HWND v = FacedWindow(&own, 4, 4);
  usertest::Drain();
  EXPECT_EQ(Pixel(UserGetWindowBitmap(v), 2, 2), 0u);

  // Asking GetUpdateRect to erase does it there and then, once.
  plain.messages.clear();
  HDC dc = GetDC(w);
  // Black replaces the grey from the first paint, so finding grey again below can only come from a
  // new erase.
  Fill(dc, RECT{0, 0, 8, 6}, RGB(0, 0, 0));
  ReleaseDC(w, dc);
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_TRUE(GetUpdateRect(w, nullptr, TRUE));
  EXPECT_EQ(plain.Only({WM_ERASEBKGND}).size(), 1u);
  EXPECT_EQ(Pixel(store, 7, 5), 0xC0C0C0u);
  usertest::Drain();
  // The count is still one after the pending paint has run: GetUpdateRect already settled the
  // erase, and BeginPaint does not ask for it again.
  EXPECT_EQ(plain.Only({WM_ERASEBKGND}).size(), 1u);

  Recorder bare;
  // This class has no background brush, so the default handler cannot erase. The request stays
  // open and is passed on through fErase.
  HWND b = usertest::TopWindow(&bare, 4, 4);
  PAINTSTRUCT ps;
  ASSERT_NE(BeginPaint(b, &ps), nullptr);
  EXPECT_TRUE(ps.fErase);
  EndPaint(b, &ps);
  for (HWND h : {w, v, b}) DestroyWindow(h);
}

TEST(Paint, DrawingThroughGetDCLandsInTheBackingStoreClippedToTheWindow) {
  Recorder r;
  // The last argument leaves out WS_VISIBLE. A hidden window has a backing store that can be drawn
  // on as well, and no paint message interferes with the pixels.
  HWND w = usertest::TopWindow(&r, 10, 10, 0, 0);
  HDC dc = GetDC(w);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  // Right and bottom edges are exclusive. After clipping, this covers x 0 to 2 and y 0 to 1, so
  // (2, 1) is red and (3, 1) is untouched.
  Fill(dc, RECT{-5, -5, 3, 2}, RGB(255, 0, 0));
  Fill(dc, RECT{8, 8, 100, 100}, RGB(0, 0, 255));
  EXPECT_EQ(SelectObject(dc, GdiCreateBitmap(2, 2)), nullptr);  // bound to the store
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  EXPECT_EQ(ReleaseDC(w, dc), 0);  // released once
  HBITMAP store = UserGetWindowBitmap(w);
  // Pixels read as 0xRRGGBB, whereas a COLORREF keeps red in its lowest byte.
  EXPECT_EQ(Pixel(store, 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(store, 2, 1), 0xFF0000u);
  EXPECT_EQ(Pixel(store, 3, 1), 0u);
  EXPECT_EQ(Pixel(store, 9, 9), 0x0000FFu);
  EXPECT_EQ(Pixel(store, 7, 9), 0u);

  // A null window stands for the screen, which has one shared surface. Releasing it reports
  // success.
  EXPECT_EQ(GetDC(nullptr), GdiGetScreenDC());
  EXPECT_EQ(ReleaseDC(nullptr, GdiGetScreenDC()), 1);
  DestroyWindow(w);
}

TEST(Paint, TheBackingStoreFollowsTheClientSizeAndKeepsTheOverlap) {
  Recorder r;
  HWND w = usertest::TopWindow(&r, 10, 10, 0, 0);
  HDC dc = GetDC(w);
  Fill(dc, RECT{0, 0, 10, 10}, RGB(0, 255, 0));
  ReleaseDC(w, dc);
  // A surface taken before a resize keeps drawing into the old store and is released safely.
  HDC early = GetDC(w);
  ASSERT_TRUE(SetWindowPos(w, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER));
  EXPECT_EQ(StoreSize(w).cx, 30);
  EXPECT_EQ(StoreSize(w).cy, 20);
  HBITMAP store = UserGetWindowBitmap(w);
  // (9, 9) is the last pixel of the old 10 by 10 content and was carried over. (10, 9) lies in the
  // new part, which starts as zero.
  EXPECT_EQ(Pixel(store, 9, 9), 0x00FF00u);
  EXPECT_EQ(Pixel(store, 10, 9), 0u);
  Fill(early, RECT{0, 0, 30, 20}, RGB(255, 255, 255));
  EXPECT_EQ(ReleaseDC(w, early), 1);
  // This point lies inside the white fill, so a zero here shows that the early surface did not
  // reach the new store.
  EXPECT_EQ(Pixel(store, 20, 15), 0u);
  MoveWindow(w, 0, 0, 4, 3, TRUE);
  EXPECT_EQ(StoreSize(w).cx, 4);
  EXPECT_EQ(StoreSize(w).cy, 3);
  // The last pixel of the 4 by 3 store is still green, so shrinking keeps the overlap too.
  EXPECT_EQ(Pixel(UserGetWindowBitmap(w), 3, 2), 0x00FF00u);
  MoveWindow(w, 0, 0, 0, 0, TRUE);
  // A width of 0 and not -1: an empty window still has a store that can be queried.
  EXPECT_EQ(StoreSize(w).cx, 0);
  DestroyWindow(w);
}

TEST(Paint, GrowingInvalidatesAllWithRedrawStylesAndOnlyTheNewStripsWithout) {
  struct Case {
    UINT classStyle;
    int newWidth, newHeight;
    // The area due after the resize. Without a redraw style, growing from 10 to 30 wide leaves
    // only x 10 to 30 to paint. CS_HREDRAW makes a change of width invalidate everything, and
    // CS_VREDRAW does the same for a change of height only.
    RECT expected;
  } cases[] = {
      {0, 30, 10, RECT{10, 0, 30, 10}},
      {0, 10, 25, RECT{0, 10, 10, 25}},
      {CS_HREDRAW, 30, 10, RECT{0, 0, 30, 10}},
      {CS_VREDRAW, 10, 25, RECT{0, 0, 10, 25}},
      {CS_VREDRAW, 30, 10, RECT{10, 0, 30, 10}},  // only the width changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "style " << c.classStyle << " to " << c.newWidth << "x" << c.newHeight);
    Recorder r;
    HWND w = usertest::TopWindow(&r, 10, 10, c.classStyle);
    // The first paint must be done before the resize. Its update area covers the whole window and
    // would swallow the narrow strip under test.
    usertest::Drain();
    MoveWindow(w, 0, 0, c.newWidth, c.newHeight, TRUE);
    RECT u{};
    ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
    EXPECT_EQ(u.left, c.expected.left);
    EXPECT_EQ(u.top, c.expected.top);
    EXPECT_EQ(u.right, c.expected.right);
    EXPECT_EQ(u.bottom, c.expected.bottom);
    DestroyWindow(w);
  }
}

// One call to the backend. The area holds the new size as (0, 0, cx, cy) for a resize and the
// changed rectangle for an area change. It is all zero for creation and destruction.
struct Event {
  char kind;  // C created, D destroyed, R resized, A area changed
  HWND window;
  RECT area;
};

// Appends each callback to one list in order of arrival. The list has no lock, so it suits tests
// that keep their window work on a single thread.
struct RecordingBackend final : IDisplayBackend {
  std::vector<Event> events;
  void WindowCreated(HWND w) override { events.push_back({'C', w, {}}); }
  void WindowDestroyed(HWND w) override { events.push_back({'D', w, {}}); }
  void WindowResized(HWND w, int cx, int cy) override { events.push_back({'R', w, {0, 0, cx, cy}}); }
  void AreaChanged(HWND w, const RECT& r) override { events.push_back({'A', w, r}); }
  // Gives a window's history as one letter per event, so that order and number can be checked with
  // a single string comparison.
  std::string Kinds(HWND w) const {
    std::string s;
    for (auto& e : events) {
      if (e.window == w) s += e.kind;
    }
    return s;
  }
  // Searches from the newest event backwards and returns null if there is none. The pointer leads
  // into the vector and may dangle once another event is added, so fetch it again after each
  // action.
  const Event* Last(HWND w, char kind) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
      if (it->window == w && it->kind == kind) return &*it;
    }
    return nullptr;
  }
};

TEST(Display, TheBackendHearsOfCreationDrawingResizingAndDestruction) {
  RecordingBackend backend;
  // Set before the first window is created, since the expected history begins with its creation.
  UserSetDisplayBackend(&backend);
  Recorder r, rc;
  HWND w = usertest::TopWindow(&r, 20, 10);
  HWND child = CreateWindowEx(0, usertest::RecordingClass("UserTestChild"), "", WS_CHILD | WS_VISIBLE,
                              2, 3, 4, 5, w, nullptr, nullptr, &rc);
  HWND messageOnly = usertest::MessageWindow(&r);
  // Nothing is drawn here, yet taking and releasing a surface reports the full 20 by 10 client
  // area.
  ReleaseDC(w, GetDC(w));
  const Event* a = backend.Last(w, 'A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->area.right, 20);
  EXPECT_EQ(a->area.bottom, 10);

  RECT part{1, 1, 5, 5};
  // Drops the whole-window update left from creation, so that only the small part is pending and
  // EndPaint reports just that.
  ValidateRect(w, nullptr);
  InvalidateRect(w, &part, FALSE);
  PAINTSTRUCT ps;
  BeginPaint(w, &ps);
  EndPaint(w, &ps);
  a = backend.Last(w, 'A');
  EXPECT_EQ(a->area.left, 1);
  EXPECT_EQ(a->area.right, 5);

  MoveWindow(w, 0, 0, 30, 12, TRUE);
  const Event* resized = backend.Last(w, 'R');
  ASSERT_NE(resized, nullptr);
  EXPECT_EQ(resized->area.right, 30);

  // Moving a visible child changes what its parent shows, old place and new.
  MoveWindow(child, 10, 3, 4, 5, TRUE);
  a = backend.Last(w, 'A');
  // The old place (2, 3, 6, 8) and the new one (10, 3, 14, 8) are reported as one rectangle in the
  // parent's coordinates, from x 2 to 14.
  EXPECT_EQ(a->area.left, 2);
  EXPECT_EQ(a->area.right, 14);
  DestroyWindow(messageOnly);
  DestroyWindow(w);
    // Created, the child's arrival, GetDC, EndPaint, resized, the child's move, destroyed.
  EXPECT_EQ(backend.Kinds(w), "CAAARAD");
  EXPECT_EQ(backend.Kinds(child).front(), 'C');
  EXPECT_EQ(backend.Kinds(child).back(), 'D');
  EXPECT_EQ(backend.Kinds(messageOnly), "");  // never shown, never reported
  // The backend is a local object, so it has to be detached before the test returns.
  UserSetDisplayBackend(nullptr);
}

TEST(Display, ComposingPutsVisibleChildrenOverTheirParentClippedToIt) {
  Recorder rp, ra, rb, rc;
  HWND parent = usertest::TopWindow(&rp, 10, 10, 0, 0);
  const char* cls = usertest::RecordingClass("UserTestChild");
  HWND shown = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE, 2, 2, 3, 3, parent, nullptr, nullptr, &ra);
  // As large as the parent and later filled with green, so if hidden children were composed, green
  // would show up in the result.
  HWND hidden = CreateWindowEx(0, cls, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, &rb);
  // Reaches from 8 to 13 in both directions, past the parent's edge at 10, so only a 2 by 2 corner
  // of it may appear.
  HWND overhang = CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE, 8, 8, 5, 5, parent, nullptr, nullptr, &rc);
  struct Paint {
    HWND w;
    COLORREF c;
  } paints[] = {{parent, RGB(255, 0, 0)}, {shown, RGB(0, 0, 255)}, {hidden, RGB(0, 255, 0)},
                {overhang, RGB(255, 255, 255)}};
  for (auto& p : paints) {
    HDC dc = GetDC(p.w);
    // Larger than any of the windows, so each one is filled completely and relies on clipping at
    // its own edge.
    Fill(dc, RECT{0, 0, 20, 20}, p.c);
    ReleaseDC(p.w, dc);
  }
  // Two pixels larger than the parent each way, which leaves a border where writing outside the
  // window would be noticed.
  HBITMAP target = GdiCreateBitmap(12, 12);
  ASSERT_TRUE(UserComposeWindow(parent, target));
  auto expected = [](int x, int y) -> std::uint32_t {
    if (x >= 10 || y >= 10) return 0;  // outside the parent: left alone
    if (x >= 8 && y >= 8) return 0xFFFFFF;
    if (x >= 2 && x < 5 && y >= 2 && y < 5) return 0x0000FF;
    return 0xFF0000;
  };
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 12; ++x) ASSERT_EQ(Pixel(target, x, y), expected(x, y)) << x << "," << y;
  }
  // A target smaller than the window takes what fits.
  HBITMAP small = GdiCreateBitmap(3, 3);
  EXPECT_TRUE(UserComposeWindow(parent, small));
  // (2, 2) is the first pixel of the visible child, so children are composed into a cut-off target
  // as well.
  EXPECT_EQ(Pixel(small, 2, 2), 0x0000FFu);
  EXPECT_FALSE(UserComposeWindow(parent, nullptr));
  DeleteObject(target);
  DeleteObject(small);
  DestroyWindow(parent);
  EXPECT_FALSE(UserComposeWindow(parent, target));
}

}  // namespace
