// A private X server for one test: Xvfb picks a free display itself (-displayfd) and is stopped
// when the object goes, so tests that need a display run side by side under ctest.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace x11test {

class XvfbServer {
 public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  ~XvfbServer() { Stop(); }

  // Starts the server with one screen of width × height at 24 bits; false with a reason.
  bool Start(std::string* error, int width = 1280, int height = 1024) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
      *error = "no pipe for Xvfb";
      return false;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The server reports on a descriptor of its own; the pipe's ends close on exec.
    constexpr int ReportFd = 200;
    const std::string reportFd = std::to_string(ReportFd);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, report[1], ReportFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", reportFd.c_str(), "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", "-noreset", nullptr};
    const int spawned = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(report[1]);
    if (spawned != 0) {
      m_pid = -1;
      close(report[0]);
      *error = "Xvfb cannot be started (is the xvfb package installed?)";
      return false;
    }
    // The server writes its display number and a newline once it accepts connections.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{report[0], POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char c;
      if (read(report[0], &c, 1) != 1) break;
      number += c;
    }
    close(report[0]);
    if (number.empty() || number.back() != '\n') {
      *error = "Xvfb did not report a display (is the xvfb package installed?)";
      Stop();
      return false;
    }
    number.pop_back();
    m_name = ":" + number;
    return true;
  }

  void Stop() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

  const std::string& Name() const { return m_name; }
  pid_t Pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

}  // namespace x11test
