// Running the built spectrel viewer against a private X server: the process with its standard
// output read line by line, its window found on the server, its pixels read back, input sent
// through XTEST, and the window manager's close request.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Bool
#undef None
#undef Status

namespace viewtest {

using Clock = std::chrono::steady_clock;

class ViewerProcess {
 public:
  ViewerProcess() = default;
  ViewerProcess(const ViewerProcess&) = delete;
  ViewerProcess& operator=(const ViewerProcess&) = delete;
  ~ViewerProcess() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }

  // Starts spectrel with args, DISPLAY set to display, standard input from stdinPath (or
  // nothing), standard error into errPath.
  bool Start(const std::string& binary, const std::vector<std::string>& args, const std::string& display,
             const std::string& errPath, const std::string& stdinPath = "/dev/null") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "ONDREL_DISPLAY=", 15) != 0) environment.push_back(*e);
    }
    if (!display.empty()) environment.push_back("DISPLAY=" + display);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words{binary};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int spawned = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      m_pid = -1;
      close(out[0]);
      return false;
    }
    m_out = out[0];
    return true;
  }

  pid_t Pid() const { return m_pid; }

  // Waits for a line of standard output that matches; true with it.
  bool WaitForLine(const std::function<bool(const std::string&)>& match, int timeoutMs, std::string* found = nullptr) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      while (m_seen < m_lines.size()) {
        const std::string& line = m_lines[m_seen++];
        if (match(line)) {
          if (found) *found = line;
          return true;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
  }
  // Every line so far, reading what has arrived.
  const std::vector<std::string>& Lines() {
    while (ReadSome(0)) {
    }
    return m_lines;
  }

  // Waits for the process to end: its exit status, or −1 when it did not end in time (it is then
  // killed) or was killed by a signal.
  int Wait(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
      while (ReadSome(0)) {
      }
      pid_t done = waitpid(m_pid, &status, WNOHANG);
      if (done == m_pid) break;
      if (Clock::now() >= deadline) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return -1;
      }
      ReadSome(20);
    }
    m_pid = -1;
    while (ReadSome(0)) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads what standard output has, waiting up to timeoutMs; false when nothing came.
  bool ReadSome(int timeoutMs) {
    if (m_out < 0) return false;
    pollfd p{m_out, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(m_out, buffer, sizeof buffer);
    if (got <= 0) {
      close(m_out);
      m_out = -1;
      return false;
    }
    m_partial.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
      m_lines.push_back(m_partial.substr(0, end));
      m_partial.erase(0, end + 1);
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_out = -1;
  std::string m_partial;
  std::vector<std::string> m_lines;
  std::size_t m_seen = 0;
};

// The viewer's top-level window on the server, once it is mapped; 0 when none came in time.
inline ::Window FindViewerWindow(Display* x, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
      for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a{};
        if (XFetchName(x, children[i], &name) && name && std::strncmp(name, "spectrel view", 13) == 0 &&
            XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
          found = children[i];
        if (name) XFree(name);
      }
      if (children) XFree(children);
    }
    if (found || Clock::now() >= deadline) return found;
    usleep(20000);
  }
}

inline void WindowOrigin(Display* x, ::Window w, int* left, int* top) {
  ::Window child;
  XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, left, top, &child);
}

inline void WindowSize(Display* x, ::Window w, unsigned* width, unsigned* height) {
  ::Window root;
  int px, py;
  unsigned border, depth;
  XGetGeometry(x, w, &root, &px, &py, width, height, &border, &depth);
}

// What the screen shows of width × height at (left, top) of the window, as 0x00RRGGBB.
inline std::vector<std::uint32_t> ScreenPixels(Display* x, ::Window w, int left, int top, int width, int height) {
  int ox = 0, oy = 0;
  WindowOrigin(x, w, &ox, &oy);
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(x, DefaultRootWindow(x), ox + left, oy + top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y)
    for (int px = 0; px < width; ++px) pixels.push_back(XGetPixel(image, px, y) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

// Waits until the window shows pixels equal to expected at (left, top).
inline bool WaitForPicture(Display* x, ::Window w, int left, int top, int width, int height,
                           const std::vector<std::uint32_t>& expected, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (ScreenPixels(x, w, left, top, width, height) == expected) return true;
    if (Clock::now() >= deadline) return false;
    usleep(50000);
  }
}

inline void PointerTo(Display* x, ::Window w, int left, int top) {
  int ox = 0, oy = 0;
  WindowOrigin(x, w, &ox, &oy);
  XTestFakeMotionEvent(x, DefaultScreen(x), ox + left, oy + top, 0);
  XFlush(x);
}

inline void Click(Display* x, unsigned long delayMs = 0) {
  XTestFakeButtonEvent(x, 1, 1, delayMs);
  XTestFakeButtonEvent(x, 1, 0, 0);
  XFlush(x);
}

inline void TypeKey(Display* x, KeySym key) {
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), 1, 0);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), 0, 0);
  XFlush(x);
}

// What a window manager sends when the user closes a window.
inline void RequestClose(Display* x, ::Window w) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = w;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", 0);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", 0));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, w, 0, NoEventMask, &close);
  XFlush(x);
}

}  // namespace viewtest
