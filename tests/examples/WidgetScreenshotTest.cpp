// The Qt and GTK example applications, each on a private Xvfb: a screenshot of the widget on a
// settled tone shows the same pixels as spectrel render of that tone, the widget follows its
// window's size, and the status line reads out what the control reports under the pointer.
//
// The applications and the spectrel to compare with are this build's, unless SPECTREL_QT_EXAMPLE,
// SPECTREL_GTK_EXAMPLE and SPECTREL_COMPARE name others (the install test runs the applications
// built against an installed prefix so).
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/user/XvfbServer.h"
#include "tools/spectrel/SpectrelFixture.h"

// After the others: Xlib's macros would rename what they declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Bool
#undef None

namespace {

std::string Setting(const char* variable, const char* builtIn) {
  const char* value = std::getenv(variable);
  return value && *value ? value : builtIn;
}

// A tone whose period divides every block, so that each block is the same and the shown levels
// settle: bin 64 of 1024 at 44100 Hz.
constexpr double SettledTone = 64.0 * 44100 / 1024;

// The application, its standard output read line by line.
class Application {
 public:
  bool Start(const std::string& binary, const std::string& display, const std::string& runtime, std::string* error) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string tone = std::to_string(SettledTone);
    const char* argv[] = {binary.c_str(), "--mode", "fire", "--tone", tone.c_str(), "--report", nullptr};
    std::vector<std::string> settings = {"DISPLAY=" + display,     "XDG_RUNTIME_DIR=" + runtime, "QT_QPA_PLATFORM=xcb",
                                         "GDK_BACKEND=x11",        "GSK_RENDERER=cairo",         "GTK_A11Y=none",
                                         "NO_AT_BRIDGE=1",         "PATH=/usr/bin:/bin"};
    std::vector<char*> environment;
    for (std::string& s : settings) environment.push_back(s.data());
    environment.push_back(nullptr);
    const int spawned =
        posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    m_out = out[0];
    if (spawned != 0) {
      m_pid = -1;
      *error = binary + " cannot be started";
      return false;
    }
    return true;
  }
  ~Application() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }

  // The next line that starts with prefix, within the time; empty when none came.
  std::string Await(const std::string& prefix, int seconds = 20) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      for (std::size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
        const std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{m_out, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
      char chunk[512];
      const ssize_t n = read(m_out, chunk, sizeof chunk);
      if (n <= 0) return {};
      m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_buffer;
};

struct Place {
  int x = 0, y = 0, width = 0, height = 0;
};

bool ReadPlace(const std::string& text, Place* place) {
  return std::sscanf(text.c_str(), "%d %d %d %d", &place->x, &place->y, &place->width, &place->height) == 4;
}

class WidgetTest : public SpectrelFixture {
 protected:
  void SetUp() override {
    SpectrelFixture::SetUp();
    std::string error;
    ASSERT_TRUE(m_server.Start(&error)) << error;
    m_display = XOpenDisplay(m_server.Name().c_str());
    ASSERT_NE(m_display, nullptr);
    // Twelve seconds of the tone, as the applications make it.
    std::vector<short> tone(12 * 44100 * 2);
    for (std::size_t i = 0; i < tone.size() / 2; ++i) {
      const double s = std::sin(6.283185307179586 * SettledTone * static_cast<double>(i) / 44100);
      tone[2 * i] = static_cast<short>(std::lround(16000 * s));
      tone[2 * i + 1] = static_cast<short>(std::lround(8000 * s));
    }
    WriteSound("tone.wav", tone, 2);
  }
  void TearDown() override {
    if (m_display) XCloseDisplay(m_display);
    SpectrelFixture::TearDown();
  }

  std::string Compare() const { return Setting("SPECTREL_COMPARE", SPECTREL_BINARY); }

  // What spectrel render shows of the tone ten seconds in, at the widget's size, as 0x00RRGGBB.
  std::vector<std::uint32_t> Expected(const Place& place) {
    const Outcome r = Run("exec '" + Compare() + "' render" + Quoted("tone.wav") + " --mode fire --fps 1 --geometry " +
                          std::to_string(place.width) + "x" + std::to_string(place.height) + " --raw" + Quoted("frames.raw"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string raw = ReadFile(Path("frames.raw"));
    const std::size_t bytes = static_cast<std::size_t>(place.width) * place.height * 3;
    std::vector<std::uint32_t> pixels;
    if (raw.size() < 11 * bytes) return pixels;
    const auto* frame = reinterpret_cast<const unsigned char*>(raw.data()) + 10 * bytes;
    for (std::size_t i = 0; i < bytes; i += 3) pixels.push_back(frame[i] << 16 | frame[i + 1] << 8 | frame[i + 2]);
    return pixels;
  }

  // How many pixels of the widget on the screen differ from expected; screenshots are taken until
  // none does or the time is up (the tone's levels take a few seconds to settle).
  long long Mismatch(Window window, const Place& place, const std::vector<std::uint32_t>& expected) {
    long long wrong = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wrong != 0 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      XImage* shot = XGetImage(m_display, window, place.x, place.y, place.width, place.height, AllPlanes, ZPixmap);
      if (!shot) continue;
      wrong = 0;
      for (int y = 0; y < place.height; ++y)
        for (int x = 0; x < place.width; ++x)
          wrong += (XGetPixel(shot, x, y) & 0xFFFFFF) != expected[static_cast<std::size_t>(y) * place.width + x];
      XDestroyImage(shot);
    }
    return wrong;
  }

  void Check(const char* variable, const char* builtIn) {
    Application app;
    std::string error;
    ASSERT_TRUE(app.Start(Setting(variable, builtIn), m_server.Name(), m_dir, &error)) << error;
    const Window window = std::stoul("0" + app.Await("window "));
    ASSERT_NE(window, 0u) << "the application reports its window";
    Place place;
    ASSERT_TRUE(ReadPlace(app.Await("widget "), &place));
    EXPECT_EQ(place.width, 600);
    EXPECT_EQ(place.height, 300);
    EXPECT_EQ(Mismatch(window, place, Expected(place)), 0) << "the widget against spectrel render";

    // The pointer over the widget: the status line says what the control reports there.
    const Outcome probe =
        Run("exec '" + Compare() + "' render --mode fire --geometry 600x300 --probe 300,150");
    ASSERT_EQ(probe.status, 0) << probe.err;
    long x = 0, y = 0, hz = 0, db = 0;
    ASSERT_EQ(std::sscanf(probe.out.c_str(), "MouseDown X=%ld Y=%ld XValue=%ld YValue=%ld", &x, &y, &hz, &db), 4);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), place.x + 300, place.y + 150, &rootX, &rootY,
                          &child);
    XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
    XFlush(m_display);
    EXPECT_EQ(app.Await("status "), std::to_string(hz) + " Hz, " + std::to_string(db) + " dB");

    // A bigger window: the widget takes the room, and the control draws at its new size.
    XResizeWindow(m_display, window, 720, 500);
    XFlush(m_display);
    Place resized;
    for (std::string line; resized.width != 720 && !(line = app.Await("widget ")).empty();) ReadPlace(line, &resized);
    ASSERT_EQ(resized.width, 720) << "the widget follows the window";
    EXPECT_GT(resized.height, 300);
    EXPECT_EQ(Mismatch(window, resized, Expected(resized)), 0) << "the resized widget against spectrel render";
  }

  x11test::XvfbServer m_server;
  Display* m_display = nullptr;
};

TEST_F(WidgetTest, TheQtWidgetShowsWhatSpectrelRenderShowsFollowsItsWindowAndReadsOutThePointer) {
  Check("SPECTREL_QT_EXAMPLE", QT_EXAMPLE);
}

TEST_F(WidgetTest, TheGtkWidgetShowsWhatSpectrelRenderShowsFollowsItsWindowAndReadsOutThePointer) {
  Check("SPECTREL_GTK_EXAMPLE", GTK_EXAMPLE);
}

// What cannot work is said in one line on standard error, exit status 1: a rate the control does
// not take, and a C API library with no control's module beside it.
TEST_F(WidgetTest, EachApplicationSaysWhyItCannotStart) {
  std::filesystem::create_directories(Path("lonely"));
  std::filesystem::copy_file(SPECTREL_LIBRARY, Path("lonely/libspectrel.so.2"));
  const std::string environment = "DISPLAY=" + m_server.Name() + " XDG_RUNTIME_DIR='" + m_dir +
                                  "' QT_QPA_PLATFORM=xcb GDK_BACKEND=x11 GSK_RENDERER=cairo GTK_A11Y=none NO_AT_BRIDGE=1";
  struct Case {
    const char* variable;
    const char* builtIn;
    const char* name;
  } applications[] = {{"SPECTREL_QT_EXAMPLE", QT_EXAMPLE, "spectrel-qt"},
                      {"SPECTREL_GTK_EXAMPLE", GTK_EXAMPLE, "spectrel-gtk"}};
  for (const Case& app : applications) {
    SCOPED_TRACE(app.name);
    const std::string binary = "'" + Setting(app.variable, app.builtIn) + "'";
    const Outcome rate = Run(environment + " timeout 20 " + binary + " --rate 2000000");
    EXPECT_EQ(rate.status, 1) << rate.err;
    EXPECT_NE(rate.err.find(std::string(app.name) + ": 2000000 Hz is outside"), std::string::npos) << rate.err;
    const Outcome lonely = Run(environment + " LD_LIBRARY_PATH='" + Path("lonely") + "' timeout 20 " + binary);
    EXPECT_EQ(lonely.status, 1) << lonely.err;
    EXPECT_NE(lonely.err.find(std::string(app.name) + ": "), std::string::npos) << lonely.err;
    EXPECT_NE(lonely.err.find("OndrelSpectrel2.so"), std::string::npos) << "names the missing module: " << lonely.err;
  }
}

}  // namespace
