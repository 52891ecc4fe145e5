// Handles created, used and deleted from several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/Resources.h"
#include "platform/gdi/Gdi.h"

namespace {

// Runs GDI and resource calls on several threads at once and counts what goes wrong in atomics,
// which the main thread compares with zero after joining. In the first and third tests each worker
// uses only handles or module values of its own, so trouble would come from shared tables behind
// the calls. The other two watch deleted handles from one thread while another creates objects or
// does the deleting.
TEST(GdiThreads, SurfacesAndObjectsLiveSafelyOnManyThreads) {
  constexpr int Threads = 8, Rounds = 300;
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t)
    workers.emplace_back([t, &failures] {
      for (int i = 0; i < Rounds; ++i) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateCompatibleBitmap(dc, 16, 8);
        // The colour encodes thread and round, so the pixel read back below must come from this
        // thread's own pen. Round 260 gives a green of 4.
        HPEN pen = CreatePen(PS_SOLID, 1, RGB(t, i & 0xFF, 1));
        // Odd rounds ask for the same font on all threads, even rounds for a height of the
        // thread's own, 10 to 17, so font lookups both collide and differ.
        HFONT font = CreateFontA(i % 2 ? -9 : -(10 + t), 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Small Fonts");
        HGDIOBJ oldBm = SelectObject(dc, bm), oldPen = SelectObject(dc, pen), oldFont = SelectObject(dc, font);
        MoveToEx(dc, 0, 0, nullptr);
        LineTo(dc, 16, 8);
        SetBkMode(dc, TRANSPARENT);
        TextOutA(dc, 1, 0, "22000", 5);
        SIZE s{};
        GetTextExtentPoint32A(dc, "1024", 4, &s);
        // The line starts at (0, 0) while the text starts one pixel to the right.
        if (GetPixel(dc, 0, 0) != RGB(t, i & 0xFF, 1) || s.cy <= 0) failures++;
        SelectObject(dc, oldBm);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldFont);
        if (!DeleteObject(bm) || !DeleteObject(pen) || !DeleteObject(font) || !DeleteDC(dc)) failures++;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST(GdiThreads, DeletedHandlesStayDeadWhileOtherThreadsCreate) {
  // Filled before the second thread starts and only read afterwards, so the list itself needs no
  // lock.
  std::vector<HBITMAP> dead;
  for (int i = 0; i < 200; ++i) {
    HBITMAP b = GdiCreateBitmap(1, 1);
    DeleteObject(b);
    dead.push_back(b);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> revived{0};
  std::thread creator([&] {
    while (!stop) {
      HBITMAP b = GdiCreateBitmap(2, 2);
      DeleteObject(b);
    }
  });
  for (int round = 0; round < 200; ++round)
    for (HBITMAP b : dead)
      if (GetObjectType(b) != 0) revived++;
  // Must come before join, or the creator would loop on and join would not return.
  stop = true;
  creator.join();
  EXPECT_EQ(revived.load(), 0);
}

TEST(GdiThreads, ResourceRegistrationIsSafeAcrossThreads) {
  static const char data[] = "abcdef";
  std::vector<std::thread> workers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([t, &failures] {
      HINSTANCE module = reinterpret_cast<HINSTANCE>(std::uintptr_t(0x9000 + t));
      for (int i = 0; i < 500; ++i) {
        // Names repeat every 7 rounds and sizes every 6, so a name comes back with another size:
        // name 1 has 1 byte in round 0 and 2 bytes in round 7. The newest registration must win.
        RegisterModuleResource(module, RT_STRING, MakeIntResource(WORD(i % 7 + 1)), data, DWORD(i % 6 + 1));
        HRSRC r = FindResourceA(module, MakeIntResource(WORD(i % 7 + 1)), RT_STRING);
        if (!r || SizeofResource(module, r) != DWORD(i % 6 + 1)) failures++;
        if (i % 50 == 49) UnregisterModuleResources(module);
      }
      UnregisterModuleResources(module);
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(failures.load(), 0);
}

// A thread keeps the surfaces it used last at hand; a surface deleted by another thread must be
// refused by the next call all the same, and one that lives on must keep working.
TEST(GdiThreads, SurfaceDeletedOnAnotherThreadIsRefusedByTheNextCall) {
  HDC keep = CreateCompatibleDC(nullptr);
  HBITMAP keepBits = CreateCompatibleBitmap(keep, 4, 1);
  HGDIOBJ keepOld = SelectObject(keep, keepBits);
  for (int round = 0; round < 100; ++round) {
    HDC doomed = CreateCompatibleDC(nullptr);
    // Uses the surface on this thread first, so it is among those used last when the other thread
    // deletes it.
    ASSERT_TRUE(MoveToEx(doomed, 0, 0, nullptr));
    ASSERT_TRUE(BitBlt(keep, 0, 0, 1, 1, doomed, 0, 0, SRCCOPY));
    std::thread deleter([doomed] { DeleteDC(doomed); });
    // Joining at once means the deletion is complete before the next call, so the refusal does not
    // depend on timing.
    deleter.join();
    EXPECT_FALSE(MoveToEx(doomed, 1, 1, nullptr)) << round;
    EXPECT_FALSE(BitBlt(keep, 0, 0, 1, 1, doomed, 0, 0, SRCCOPY)) << round;
    EXPECT_TRUE(LineTo(keep, 3, 0)) << round;
  }
  SelectObject(keep, keepOld);
  DeleteObject(keepBits);
  DeleteDC(keep);
}

}  // namespace
