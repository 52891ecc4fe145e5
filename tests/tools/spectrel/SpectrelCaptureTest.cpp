// Desktop capture against a private PulseAudio server of the test's own: a null sink, its own
// runtime folder and configuration, no system daemon, stopped whatever happens. A tone played
// into the sink must be found in what is captured from its monitor, through the built binary and
// through the viewer's feeder; missing sources and servers end with one line.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "SpectrelFixture.h"
#include "tools/spectrel/AudioDevice.h"
#include "tools/spectrel/ViewFeeder.h"

namespace {

using namespace std::chrono_literals;

// A child process that dies with the test (its parent) if the test dies first, and is stopped
// and reaped when this goes.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }

  // Runs argv with the environment given (and nothing else of the test's).
  bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    env.push_back(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    return m_pid > 0;
  }

  bool Running() {
    if (m_pid <= 0) return false;
    if (waitpid(m_pid, nullptr, WNOHANG) != m_pid) return true;
    m_pid = -1;
    return false;
  }

  // Asks it to end, then makes it.
  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(20ms);
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = -1;
    }
  }

 private:
  pid_t m_pid = -1;
};

std::string Which(const std::string& program) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(dir) + program;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return program;
}

// The peak bin of a levels CSV's column (0 = left) and its level.
std::pair<int, double> Peak(const std::string& csv, std::size_t column) {
  int bin = -1;
  double best = -1e9;
  const std::vector<std::string> lines = Lines(csv);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::stringstream row(lines[i]);
    std::string cell;
    std::vector<double> levels;
    for (int col = 0; std::getline(row, cell, ','); ++col)
      if (col >= 2) levels.push_back(std::stod(cell));
    if (column < levels.size() && levels[column] > best) {
      best = levels[column];
      bin = static_cast<int>(i);
    }
  }
  return {bin, best};
}

class SpectrelCapture : public SpectrelFixture {
 protected:
  void SetUp() override {
    SpectrelFixture::SetUp();
    std::filesystem::create_directories(Path("run"));
    std::ofstream(Path("client.conf")) << "autospawn = no\n";
    m_socket = Path("run/native");
    // Its own runtime, state and home folders: nothing of a user's or the system's server.
    const std::vector<std::string> environment = {
        "HOME=" + m_dir, "XDG_RUNTIME_DIR=" + Path("run"), "PULSE_RUNTIME_PATH=" + Path("run"),
        "PULSE_STATE_PATH=" + m_dir, "PULSE_CONFIG_PATH=" + m_dir, "PATH=/usr/bin:/bin"};
    // -n: no default script, only the null sink and the socket; as root it runs with a warning.
    ASSERT_TRUE(m_server.Start({Which("pulseaudio"), "-n", "--daemonize=no", "--use-pid-file=no",
                                "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes", "--realtime=no",
                                "--high-priority=no", "--log-target=file:" + Path("server.log"),
                                "-L", "module-null-sink sink_name=spectrel_test rate=44100",
                                "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + m_socket},
                               environment));
    for (int i = 0; i < 250 && !std::filesystem::exists(m_socket) && m_server.Running(); ++i)
      std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(m_socket)) << ReadFile(Path("server.log"));
    m_client = "PULSE_SERVER=unix:" + m_socket + " PULSE_CLIENTCONFIG=" + Path("client.conf") + " HOME=" + m_dir;
  }
  void TearDown() override {
    m_player.Stop();
    m_server.Stop();
    SpectrelFixture::TearDown();
  }

  // Plays a stereo tone into the sink, 1 kHz on the left and 2 kHz on the right at -3 dBFS, for
  // longer than any test takes, and waits until the server plays it.
  void PlayTone() {
    ASSERT_EQ(Run("sox -n -r 44100 -c 2 -b 16" + Quoted("tone.wav") +
                  " synth 60 sine 1000 sine 2000 gain -3").status, 0);
    ASSERT_TRUE(m_player.Start({Which("paplay"), "--device=spectrel_test", Path("tone.wav")},
                               {"PULSE_SERVER=unix:" + m_socket, "PULSE_CLIENTCONFIG=" + Path("client.conf"),
                                "HOME=" + m_dir}));
    for (int i = 0; i < 250; ++i) {
      if (!Run("export " + m_client + "; pactl list short sink-inputs").out.empty()) return;
      std::this_thread::sleep_for(20ms);
    }
    FAIL() << "the tone does not play";
  }

  Outcome Capture(const std::string& args) const { return Spectrel(args, "", "export " + m_client + ";"); }

  std::string m_socket, m_client;
  Child m_server, m_player;
};

TEST_F(SpectrelCapture, TheToneIsFoundInTheMonitorAndANamedSourceAtItsLevel) {
  PlayTone();
  // Each side at the bin and level the tone has in its file; the sink passes the samples as they
  // are at full volume, so only the block's place in the tone may differ.
  const Outcome file = Spectrel("levels --window hanning --at 0.5" + Quoted("tone.wav"));
  const Outcome monitor = Capture("levels --window hanning --capture monitor --duration 1 --at 0.5");
  ASSERT_EQ(monitor.status, 0) << monitor.err;
  EXPECT_EQ(monitor.err, "");
  for (std::size_t side : {0u, 1u}) {
    SCOPED_TRACE(side);
    const auto [wantBin, want] = Peak(file.out, side);
    const auto [bin, level] = Peak(monitor.out, side);
    EXPECT_EQ(bin, side == 0 ? 23 : 46);
    EXPECT_EQ(bin, wantBin);
    EXPECT_NEAR(level, want, 0.5);
  }

  // The sink's monitor by its name, at another rate (the server converts) and mixed to mono:
  // as the same two tones written at that rate and mixed.
  ASSERT_EQ(Run("sox -n -r 22050 -c 2 -b 16" + Quoted("tone22.wav") + " synth 1 sine 1000 sine 2000 gain -3").status, 0);
  const Outcome mixed = Spectrel("levels --window hanning --mono --at 0.5" + Quoted("tone22.wav"));
  const Outcome named =
      Capture("levels --window hanning --capture pulse:spectrel_test.monitor --duration 0:00.75 --at 0.5 --mono "
              "--rate 22050");
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(Lines(named.out)[0], "bin,hz,left_db");
  const auto [wantBin, want] = Peak(mixed.out, 0);
  const auto [bin, level] = Peak(named.out, 0);
  EXPECT_EQ(bin, wantBin);
  EXPECT_NEAR(level, want, 0.5);

  // A capture renders as a file does.
  const Outcome picture = Capture("render --capture monitor --duration 0.3 -o" + Quoted("capture.png"));
  ASSERT_EQ(picture.status, 0) << picture.err;
  Image image;
  EXPECT_TRUE(LoadImage(Path("capture.png"), &image));
}

TEST_F(SpectrelCapture, TheViewersFeederHearsTheMonitorLive) {
  PlayTone();
  setenv("PULSE_SERVER", ("unix:" + m_socket).c_str(), 1);
  setenv("PULSE_CLIENTCONFIG", Path("client.conf").c_str(), 1);
  std::mutex mutex;
  std::vector<FeedBlock> blocks;
  FeedSettings settings;
  settings.live = true;
  settings.blockFrames = 4410;
  ViewFeeder* self = nullptr;
  ViewFeeder feeder([](std::string* why) { return OpenCapture("monitor", 44100, 2, why); }, settings,
                    [&] {
                      std::lock_guard lock(mutex);
                      for (FeedBlock& b : self->TakeBlocks()) blocks.push_back(std::move(b));
                      return true;
                    },
                    [](const std::string&) {});
  self = &feeder;
  std::string error;
  ASSERT_TRUE(feeder.Open(&error)) << error;
  EXPECT_EQ(feeder.Channels(), 2);
  feeder.Start();
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard lock(mutex);
      if (blocks.size() >= 5) break;
    }
    std::this_thread::sleep_for(20ms);
  }
  feeder.Stop();
  unsetenv("PULSE_SERVER");
  unsetenv("PULSE_CLIENTCONFIG");
  std::lock_guard lock(mutex);
  ASSERT_GE(blocks.size(), 5u);
  // The last block is tone through and through: on each side the RMS of a -3 dBFS sine.
  const FeedBlock& last = blocks.back();
  for (int side = 0; side < 2; ++side) {
    double sum = 0;
    for (long long f = 0; f < last.frames; ++f) sum += std::pow(last.samples[2 * f + side], 2.0);
    EXPECT_NEAR(std::sqrt(sum / last.frames), 32767 * std::sqrt(0.5) * std::pow(10.0, -3.0 / 20), 500) << side;
  }
}

TEST_F(SpectrelCapture, AMissingSourceOrServerAndIncompleteOptionsEndWithOneLine) {
  const std::string gone = "export PULSE_SERVER=unix:" + Path("nothing-here") + " PULSE_CLIENTCONFIG=" +
                           Path("client.conf") + " HOME=" + m_dir + ";";
  WriteSound("tone.wav", Tone(4096, 1000, 44100), 1);
  const struct {
    std::string prefix, args, says;
  } cases[] = {
      {"export " + m_client + ";", "levels --capture pulse:missing --duration 1",
       "spectrel levels: capture pulse:missing: the sound server has no source 'missing'"},
      {"export " + m_client + ";", "render --capture pulse: --duration 1 -o" + Quoted("x.png"),
       "spectrel render: capture pulse:: names no source"},
      {gone, "levels --capture monitor --duration 1",
       "spectrel levels: capture monitor: no PulseAudio or PipeWire server answers"},
      {gone, "render --capture pulse:spectrel_test.monitor --duration 1 -o" + Quoted("x.png"),
       "spectrel render: capture pulse:spectrel_test.monitor: no PulseAudio or PipeWire server answers"},
      {"", "levels --capture monitor", "spectrel levels: --capture: needs --duration"},
      {"", "levels --duration 1" + Quoted("tone.wav"), "spectrel levels: --duration: only applies to a capture"},
      {"", "levels --capture monitor --duration 1" + Quoted("tone.wav"),
       "spectrel levels: --capture: records instead of reading"},
      {"", "levels --capture monitor --duration 0", "spectrel levels: --duration: 0 is too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Spectrel(c.args, "", c.prefix);
    EXPECT_EQ(r.status, 2);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("x.png")));
}

}  // namespace
