// The built viewer under a private X server: what its window shows, against what spectrel render
// draws of the same input and settings; the pointer, the status strip, keys, resizing, closing
// and the end of the input.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "OndrelSpectrel2.h"
#include "platform/gdi/Gdi.h"
#include "platform/user/XvfbServer.h"
#include "tools/spectrel/ViewStatus.h"
#include "tests/tools/spectrel/ViewTestSupport.h"

#include <X11/keysym.h>

namespace {

using viewtest::ViewerProcess;

constexpr int ToneRate = 44100;
// At 44100 frames a second one block lasts about 23 ms, so the 128, 64 and 8 blocks the tests
// write last about 2.97 s, 1.49 s and 0.19 s.
constexpr int ToneBlock = 1024;

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 0x00RRGGBB pixels of a PNG, row by row; empty when it cannot be read.
std::vector<std::uint32_t> PngPixels(const std::string& path, int* width = nullptr, int* height = nullptr) {
  std::vector<std::uint32_t> pixels;
  HBITMAP bitmap = GdiLoadPng(path.c_str());
  GdiPixels px{};
  if (bitmap && GdiGetPixels(bitmap, &px)) {
    // Rows are addressed through stride, which counts elements of bits and not bytes. The mask
    // drops the top byte, as ScreenPixels does, so that the two kinds of picture compare equal.
    for (int y = 0; y < px.height; ++y)
      for (int x = 0; x < px.width; ++x) pixels.push_back(px.bits[y * px.stride + x] & 0xFFFFFF);
    if (width) *width = px.width;
    if (height) *height = px.height;
  }
  // The pixels have been copied out by now, so the bitmap ends here and the caller has nothing to
  // free.
  if (bitmap) DeleteObject(bitmap);
  return pixels;
}

class SpectrelView : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "spectrel-view-XXXXXX").string();
    // mkdtemp writes the name it chose over the X characters in place, so m_dir may be taken from
    // pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::string error;
    ASSERT_TRUE(m_server.Start(&error)) << error;
    m_x = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(m_x, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion ended SetUp early, so m_x may still be null. The
    // connection is closed while the server is up: m_server is a member and goes later, with the
    // fixture.
    if (m_x) XCloseDisplay(m_x);
    std::filesystem::remove_all(m_dir);
  }

  std::string Path(const std::string& name) const { return m_dir + "/" + name; }

  // A steady stereo tone whose every block of ToneBlock frames is the same: each channel a sine
  // with a whole number of periods per block, so the spectrum settles to one picture.
  void WriteTone(const std::string& name, int blocks) const {
    std::vector<short> samples;
    for (int i = 0; i < blocks * ToneBlock; ++i) {
      // The phase starts again at every block, which is seamless because 40 and 93 are whole
      // numbers of periods. They come to 40 × 44100 / 1024, about 1723 Hz, on the left and about
      // 4005 Hz on the right.
      const double phase = 6.283185307179586 * (i % ToneBlock) / ToneBlock;
      samples.push_back(static_cast<short>(std::lround(16000 * std::sin(40 * phase))));
      samples.push_back(static_cast<short>(std::lround(6000 * std::sin(93 * phase))));
    }
    SF_INFO info{};
    info.samplerate = ToneRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(Path(name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // The count is in frames, and a frame is one left and one right sample, hence half the
    // vector's size.
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
    sf_close(f);
  }

  // Runs spectrel to its end (no display); its exit status, standard output in *out.
  int Spectrel(const std::vector<std::string>& args, std::string* out = nullptr) {
    // Each run truncates the file "stderr", so it tells of the latest run only. A result of −1
    // means a failed start, a run killed after 60 s or a death by signal.
    ViewerProcess run;
    if (!run.Start(SPECTREL_BINARY, args, "", Path("stderr"))) return -1;
    const int status = run.Wait(60000);
    if (out) {
      out->clear();
      // Wait has already read the pipe dry and the lines outlive the process. They are stored
      // without their newlines, which are put back here.
      for (const std::string& line : run.Lines()) *out += line + "\n";
    }
    return status;
  }

  // Sets m_window, on which Focus and RequestCloseAndExpectZero act. The window is found by the
  // start of its title, so the window of an earlier viewer must be gone first or it could be taken
  // for this one.
  bool StartViewer(ViewerProcess& viewer, const std::vector<std::string>& args) {
    if (!viewer.Start(SPECTREL_BINARY, args, m_server.Name(), Path("viewer-stderr"))) return false;
    m_window = viewtest::FindViewerWindow(m_x, 20000);
    return m_window != 0;
  }
  std::string ViewerErrors() const { return ReadFile(Path("viewer-stderr")); }

  // XTEST keys go to whichever window has the input focus, so this belongs before the first
  // TypeKey. The X server accepts only a viewable window here, which is what FindViewerWindow
  // waits for.
  void Focus() {
    XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
    XFlush(m_x);
  }

  // Waits until no viewer window is left on the server.
  bool PumpUntilGone() {
    // A timeout of 0 makes FindViewerWindow look just once, so the 200 rounds of 20 ms wait about
    // 4 s in all.
    for (int i = 0; i < 200; ++i) {
      if (viewtest::FindViewerWindow(m_x, 0) == 0) return true;
      usleep(20000);
    }
    return false;
  }

  // A viewer that ignores the request fails here too: Wait kills it after 10 s and returns −1.
  void RequestCloseAndExpectZero(ViewerProcess& viewer) {
    viewtest::RequestClose(m_x, m_window);
    EXPECT_EQ(viewer.Wait(10000), 0) << ViewerErrors();
  }

  std::string m_dir;
  x11test::XvfbServer m_server;
  Display* m_x = nullptr;
  ::Window m_window = 0;
};

// The status strip as the viewer draws it, width pixels across.
std::vector<std::uint32_t> ExpectedStrip(int width, const std::string& pointer, const std::string& settings) {
  // The strip comes from DrawStatusStrip itself, so a comparison with the screen tells which texts
  // the viewer shows and where, not whether the drawing of text is right.
  HBITMAP bitmap = GdiCreateBitmap(width, StatusStripHeight);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  DrawStatusStrip(dc, width, 0, pointer, settings);
  // The bitmap has to leave the device context before it is deleted, since GDI does not delete a
  // bitmap that is still selected.
  SelectObject(dc, previous);
  DeleteDC(dc);
  std::vector<std::uint32_t> pixels;
  GdiPixels px{};
  GdiGetPixels(bitmap, &px);
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < px.width; ++x) pixels.push_back(px.bits[y * px.stride + x] & 0xFFFFFF);
  DeleteObject(bitmap);
  return pixels;
}

// The numbers of an event line, "MouseMove X=1 Y=2 XValue=3 YValue=4", by name.
long Field(const std::string& line, const std::string& name) {
  // The space and the equals sign keep X from matching XValue. For XValue in the line above, the
  // space is found at 17 and the number starts at 17 + 6 + 2 = 25, where stol reads 3 and stops at
  // the next space. A missing name gives −99999.
  const std::size_t at = line.find(" " + name + "=");
  return at == std::string::npos ? -99999 : std::stol(line.substr(at + name.size() + 2));
}

TEST_F(SpectrelView, ASettledToneShowsExactlyWhatRenderDrawsAndTheSnapshotIsThatPicture) {
  // The file holds whole blocks, so under --loop its end runs into its start without a break and
  // the picture stays settled. An analysis over 4096 samples spans four blocks, again whole
  // periods.
  WriteTone("tone.wav", 128);
  // A saved control brings its own size, mode, window function and analysis size.
  ASSERT_EQ(Spectrel({"save", Path("saved.cfb"), "--size", "4096", "--mode", "glass", "--window", "hamming",
                      "--geometry", "400x200"}),
            0)
      << ReadFile(Path("stderr"));
  struct Case {
    const char* name;
    std::vector<std::string> settings;
    int width, height;
  } cases[] = {
      {"options", {"--window", "hanning", "--mode", "fire", "--border", "raised", "--geometry", "480x240"}, 480, 240},
      {"a saved control", {"--load", Path("saved.cfb")}, 400, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> render{"render", Path("tone.wav"), "-o", Path("render.png")};
    render.insert(render.end(), c.settings.begin(), c.settings.end());
    ASSERT_EQ(Spectrel(render), 0) << ReadFile(Path("stderr"));
    int width = 0, height = 0;
    const std::vector<std::uint32_t> expected = PngPixels(Path("render.png"), &width, &height);
    // A wrong size is reported here at once; otherwise it would show only as a picture that never
    // matches within 20 s.
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);

    ViewerProcess viewer;
    // --loop keeps the viewer alive until the picture has settled and the keys are typed, as the
    // end of the input would end it.
    std::vector<std::string> view{"view", Path("tone.wav"), "--loop", "--mute", "--snapshots", m_dir};
    view.insert(view.end(), c.settings.begin(), c.settings.end());
    ASSERT_TRUE(StartViewer(viewer, view)) << ViewerErrors();
    EXPECT_TRUE(viewtest::WaitForPicture(m_x, m_window, 0, 0, c.width, c.height, expected, 20000));

    // p writes the control's view as it is: the same picture.
    Focus();
    // This relies on the settled tone: the snapshot is taken later than the comparison above, yet
    // must show the same pixels.
    viewtest::TypeKey(m_x, XK_p);
    std::string line;
    ASSERT_TRUE(viewer.WaitForLine([](const std::string& l) { return l.rfind("snapshot ", 0) == 0; }, 10000, &line));
    // The path follows the nine characters of "snapshot ".
    const std::string snapshot = line.substr(9);
    EXPECT_EQ(std::filesystem::path(snapshot).parent_path(), std::filesystem::path(m_dir));
    EXPECT_EQ(PngPixels(snapshot), expected);
    viewtest::TypeKey(m_x, XK_q);
    EXPECT_EQ(viewer.Wait(10000), 0) << ViewerErrors();
    // The window is gone with the viewer; the next one is found afresh.
    ASSERT_TRUE(PumpUntilGone());
  }
}

TEST_F(SpectrelView, ADoubleClickFiresMouseDblClickBetweenTheMappedPressAndReleaseEvents) {
  std::string probe;
  // Neither this run nor the viewer below is given a size, so both use the default one and the
  // point 300,150 maps to the same values in each.
  ASSERT_EQ(Spectrel({"render", "--mode", "linear", "--probe", "300,150"}, &probe), 0);
  std::vector<std::string> probed;
  std::stringstream lines(probe);
  for (std::string l; std::getline(lines, l);) probed.push_back(l);
  // Gives the first probe line of that event, or an empty string. The space after the name makes
  // the whole word match.
  auto probeLine = [&](const std::string& event) {
    for (const std::string& l : probed) {
      if (l.rfind(event + " ", 0) == 0) return l;
    }
    return std::string();
  };
  ASSERT_FALSE(probeLine("MouseDown").empty()) << probe;

  ViewerProcess viewer;
  ASSERT_TRUE(StartViewer(viewer, {"view", "--mute", "--mode", "linear", "--print-events"})) << ViewerErrors();
  viewtest::PointerTo(m_x, m_window, 300, 150);
  // Both clicks are sent without a delay, so that the second press falls within the double-click
  // time.
  viewtest::Click(m_x);
  viewtest::Click(m_x);
  ASSERT_TRUE(viewer.WaitForLine([](const std::string& l) { return l.rfind("MouseDblClick", 0) == 0; }, 10000));
  // WaitForLine never goes back over lines it has passed. The wait for MouseDblClick went past the
  // first MouseClick, so this one is met only by the second, the last event expected.
  ASSERT_TRUE(viewer.WaitForLine([](const std::string& l) { return l.rfind("MouseClick", 0) == 0; }, 10000));
  std::vector<std::string> events;
  // Lines returns everything from the start, including what the waits have passed. Moves are left
  // out because their number depends on how the pointer got there.
  for (const std::string& l : viewer.Lines()) {
    if (l.rfind("MouseMove", 0) != 0) events.push_back(l);
  }
  // The second press appears as MouseDblClick in place of a MouseDown, while its release gives
  // MouseUp and MouseClick as usual.
  const std::vector<std::string> expected{probeLine("MouseDown"), probeLine("MouseUp"), probeLine("MouseClick"),
                                          "MouseDblClick",        probeLine("MouseUp"), probeLine("MouseClick")};
  EXPECT_EQ(events, expected);
  viewtest::RequestClose(m_x, m_window);
  EXPECT_EQ(viewer.Wait(10000), 0) << ViewerErrors();
}

TEST_F(SpectrelView, TheStatusStripFollowsThePointerAndTheKeys) {
  ViewerProcess viewer;
  ASSERT_TRUE(StartViewer(viewer, {"view", "--mute", "--print-events"})) << ViewerErrors();
  struct Step {
    int x, y;
    KeySym key;  // typed first, when not 0
    long mode;
  } steps[] = {{100, 80, 0, vtFFTNormal}, {420, 200, 0, vtFFTNormal}, {250, 60, XK_1, vtAnalog}};
  Focus();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.x);
    // The key goes first because the mode decides the values that the following move reports and
    // the strip shows.
    if (s.key) viewtest::TypeKey(m_x, s.key);
    viewtest::PointerTo(m_x, m_window, s.x, s.y);
    std::string move;
    // The closing space ends the number, so that Y=80 does not match a line with Y=800.
    const std::string at = "MouseMove X=" + std::to_string(s.x) + " Y=" + std::to_string(s.y) + " ";
    ASSERT_TRUE(viewer.WaitForLine([&](const std::string& l) { return l.rfind(at, 0) == 0; }, 10000, &move));
    // The strip is built from the values the viewer printed for this very move, so the test ties
    // the strip to the event without computing the mapping itself.
    const auto strip = ExpectedStrip(600, PointerText(s.mode, Field(move, "XValue"), Field(move, "YValue")),
                                     SettingsText(s.mode, fftWindowNone, 1024, "muted"));
    // The control is 600 × 300 by default, so the strip starts at row 300.
    EXPECT_TRUE(viewtest::WaitForPicture(m_x, m_window, 0, 300, 600, StatusStripHeight, strip, 10000));
  }
  RequestCloseAndExpectZero(viewer);
}

TEST_F(SpectrelView, KeysChangeTheControlAndSSavesItAsTheOtherCommandsLoadIt) {
  ViewerProcess viewer;
  const std::string saved = Path("saved.cfb");
  ASSERT_TRUE(StartViewer(viewer, {"view", "--mute", "--mode", "glass", "--size", "4096", "--save", saved}))
      << ViewerErrors();
  Focus();
  // s comes last so that the file holds the effect of all the keys before it. A single minus takes
  // the analysis size from 4096 to 1024, and two presses of b reach the lowered border.
  for (KeySym key : {XK_4, XK_g, XK_b, XK_b, XK_w, XK_minus, XK_y, XK_s}) viewtest::TypeKey(m_x, key);
  std::string line;
  ASSERT_TRUE(viewer.WaitForLine([](const std::string& l) { return l.rfind("saved ", 0) == 0; }, 10000, &line));
  EXPECT_EQ(line, "saved " + saved);
  viewtest::TypeKey(m_x, XK_Escape);
  EXPECT_EQ(viewer.Wait(10000), 0) << ViewerErrors();

  std::string shown;
  ASSERT_EQ(Spectrel({"show", saved}, &shown), 0) << ReadFile(Path("stderr"));
  // The newline in each text makes the whole value match, so 1024 is not found in 10240. No key
  // typed above is for ScaleXVisible, which must have kept its value.
  for (const char* expected : {"VisType=vtFFTFire\n", "GridVisible=false\n", "BorderStyle=bLowered\n",
                               "WindowFFTType=fftWindowWelch\n", "WindowArraySize=1024\n", "ScaleYVisible=false\n",
                               "ScaleXVisible=1\n"}) {
    EXPECT_NE(shown.find(expected), std::string::npos) << expected << shown;
  }
  // What was saved sets up a control again.
  EXPECT_EQ(Spectrel({"render", "--load", saved, "-o", Path("loaded.png")}), 0) << ReadFile(Path("stderr"));
}

TEST_F(SpectrelView, AResizeBelowTheLeastSizeIsHeldAtItAndTheControlFollowsTheWindow) {
  WriteTone("tone.wav", 64);
  // The geometry is that of the control alone; the viewer's window needs the strip's height on top
  // of it.
  ASSERT_EQ(Spectrel({"render", Path("tone.wav"), "-o", Path("render.png"), "--geometry", "500x310"}), 0);
  const std::vector<std::uint32_t> expected = PngPixels(Path("render.png"));

  ViewerProcess viewer;
  ASSERT_TRUE(StartViewer(viewer, {"view", Path("tone.wav"), "--loop", "--mute"})) << ViewerErrors();
  // XResizeWindow returns before the viewer has reacted, so the size is polled, 200 times at 50 ms
  // or about 10 s.
  auto sizeIs = [&](unsigned w, unsigned h) {
    for (int i = 0; i < 200; ++i) {
      unsigned width = 0, height = 0;
      viewtest::WindowSize(m_x, m_window, &width, &height);
      if (width == w && height == h) return true;
      usleep(50000);
    }
    return false;
  };
  // The least window holds the least control, 80 × 50, above the strip.
  XResizeWindow(m_x, m_window, 40, 30);
  XFlush(m_x);
  EXPECT_TRUE(sizeIs(80, 50 + StatusStripHeight));
  XSizeHints hints{};
  long supplied = 0;
  // The hints only advise a window manager. The size check above tells what the window really
  // does, this one what it announces.
  ASSERT_TRUE(XGetWMNormalHints(m_x, m_window, &hints, &supplied));
  EXPECT_EQ(hints.min_width, 80);
  EXPECT_EQ(hints.min_height, 50 + StatusStripHeight);

  XResizeWindow(m_x, m_window, 500, 310 + StatusStripHeight);
  XFlush(m_x);
  ASSERT_TRUE(sizeIs(500, 310 + StatusStripHeight));
  EXPECT_TRUE(viewtest::WaitForPicture(m_x, m_window, 0, 0, 500, 310, expected, 20000));
  RequestCloseAndExpectZero(viewer);
}

TEST_F(SpectrelView, TheEndOfTheInputEndsTheViewer) {
  WriteTone("short.wav", 8);  // under 0.2 s
  std::vector<short> raw(2 * 4410, 1000);  // 0.1 s
  {
    // The inner block closes the stream, which flushes the data to disk before a viewer opens the
    // file.
    std::ofstream out(Path("raw.pcm"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(raw.data()), static_cast<std::streamsize>(raw.size() * 2));
  }
  struct Case {
    const char* name;
    // Standard input is played without --mute, because the viewer refuses that option for a live
    // input.
    std::vector<std::string> args;
    std::string stdinPath;
  } cases[] = {
      {"a muted file", {"view", Path("short.wav"), "--mute"}, "/dev/null"},
      {"a file through the null device", {"view", Path("short.wav"), "--device", "null"}, "/dev/null"},
      {"standard input", {"view", "-"}, Path("raw.pcm")},
      {"headless", {"view", Path("short.wav"), "--mute", "--display", "headless"}, "/dev/null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerProcess viewer;
    // StartViewer is not used, since the headless case shows no window and the short inputs may
    // close theirs before it is found.
    ASSERT_TRUE(viewer.Start(SPECTREL_BINARY, c.args, m_server.Name(), Path("viewer-stderr"), c.stdinPath));
    EXPECT_EQ(viewer.Wait(20000), 0) << ViewerErrors();
    EXPECT_EQ(ViewerErrors(), "");
  }
}

TEST_F(SpectrelView, BadOptionsEndWithOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"view", "--capture", "hw:0", "song.wav"}, "--capture:"},
      {{"view", "-", "--loop"}, "--loop: a live input cannot be played again"},
      {{"view", "-", "--mute"}, "--mute: a live input is not played back"},
      {{"view", "--display", "wayland"}, "is not x11, headless or auto"},
      {{"view", "--display", "headless", "--device", "no-such-device"}, "audio device 'no-such-device'"},
      {{"view", "--geometry", "20x20"}, "--geometry:"},
      {{"view", Path("missing.wav")}, "missing.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    EXPECT_EQ(Spectrel(c.args), 2);
    const std::string err = ReadFile(Path("stderr"));
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // Exactly one newline means that a bad option gives its one message and no usage text or
    // second error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // No X server to show the window on, and x11 asked for.
  ViewerProcess viewer;
  // With an empty display Start leaves DISPLAY out of the environment, so the viewer cannot reach
  // the X server of whoever runs the tests.
  ASSERT_TRUE(viewer.Start(SPECTREL_BINARY, {"view", "--display", "x11"}, "", Path("stderr")));
  EXPECT_EQ(viewer.Wait(10000), 2);
  EXPECT_NE(ReadFile(Path("stderr")).find("--display: "), std::string::npos);
}

}  // namespace
