// The host example loads the control's module, shows a second of a tone with the refresh timer
// running, reports a pointer event and saves the picture; the process must then end cleanly with
// the module still loaded, as an application's usually does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/gdi/Gdi.h"

namespace {

TEST(HostExample, ShowsTheToneReportsThePointerAndEndsCleanly) {
  const std::string picture = (std::filesystem::temp_directory_path() / "host-example-view.png").string();
  std::filesystem::remove(picture);
  const std::string command = std::string(HOST_EXAMPLE_BINARY) + " " + SPECTREL_MODULE_PATH + " " + picture + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;

  long x = 0, y = 0, hz = -1, db = 1;
  ASSERT_EQ(std::sscanf(out.c_str(), "pointer at %ld,%ld: %ld Hz, %ld dB", &x, &y, &hz, &db), 4) << out;
  EXPECT_EQ(x, 100);
  EXPECT_EQ(y, 120);
  EXPECT_GT(hz, 0);
  EXPECT_LT(hz, 22050);
  EXPECT_LE(db, 0);
  EXPECT_GE(db, -90);

  HBITMAP bitmap = GdiLoadPng(picture.c_str());
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_TRUE(GetObjectA(bitmap, sizeof info, &info));
  EXPECT_EQ(info.bmWidth, 600);
  EXPECT_EQ(info.bmHeight, 300);
  // Fire bars rise at the two tones near the left edge: red and yellow, never on the grey grid.
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  int warm = 0;
  for (int py = 100; py < 270; ++py) {
    for (int px = 0; px < 120; ++px) {
      const COLORREF c = GetPixel(dc, px, py);
      if (GetRValue(c) > 150 && GetBValue(c) < 100) ++warm;
    }
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_GT(warm, 100) << "no bars where the tones are";
  std::filesystem::remove(picture);
}

}  // namespace
