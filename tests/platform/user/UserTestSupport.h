// Shared fixtures for the window-system tests: a window procedure that records what it receives.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/user/User.h"

namespace usertest {

struct Received {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD threadId;
};

// What a recording window received; handed to CreateWindowEx as its creation parameter.
struct Recorder {
  std::vector<Received> messages;
  // Optional reply for one message, and a hook run for every message.
  UINT replyTo = WM_NULL;
  LRESULT reply = 0;
  LRESULT (*hook)(Recorder&, HWND, UINT, WPARAM, LPARAM) = nullptr;
  void* context = nullptr;

  std::vector<UINT> Names() const {
    std::vector<UINT> v;
    for (auto& m : messages) v.push_back(m.message);
    return v;
  }
  // The messages of interest, in order, skipping everything else.
  std::vector<UINT> Only(std::initializer_list<UINT> wanted) const {
    std::vector<UINT> v;
    for (auto& m : messages) {
      for (UINT w : wanted) {
        if (m.message == w) v.push_back(m.message);
      }
    }
    return v;
  }
};

inline LRESULT RecordingProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCT*>(lp);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (r != nullptr) {
    r->messages.push_back(Received{hwnd, msg, wp, lp, GetCurrentThreadId()});
    if (r->hook) return r->hook(*r, hwnd, msg, wp, lp);
    if (r->replyTo != WM_NULL && msg == r->replyTo) return r->reply;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

// Registers a recording class once per name.
inline const char* RecordingClass(const char* name, UINT style = 0, HBRUSH background = nullptr) {
  WNDCLASS existing;
  if (GetClassInfo(nullptr, name, &existing)) return name;
  WNDCLASS wc{};
  wc.style = style;
  wc.lpfnWndProc = RecordingProc;
  wc.cbWndExtra = static_cast<int>(sizeof(LONG_PTR));
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  EXPECT_NE(RegisterClass(&wc), 0);
  return name;
}

inline HWND MessageWindow(Recorder* r) {
  return CreateWindowEx(0, RecordingClass("UserTestMessageOnly"), "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                        nullptr, nullptr, r);
}

inline HWND TopWindow(Recorder* r, int width, int height, UINT classStyle = 0,
                      DWORD style = WS_VISIBLE) {
  std::string name = "UserTestTop" + std::to_string(classStyle);
  static std::vector<std::string> names;  // class names must outlive their registration
  names.push_back(name);
  return CreateWindowEx(0, RecordingClass(names.back().c_str(), classStyle), "", style | WS_POPUP, 0,
                        0, width, height, nullptr, nullptr, nullptr, r);
}

// Retrieves and dispatches everything pending without waiting.
inline void Drain() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// Runs a function on a new thread through CreateThread and waits for it.
template <class F>
DWORD RunOnThread(F f, DWORD* idOut = nullptr) {
  struct Box {
    F f;
  } box{f};
  auto start = [](LPVOID p) -> DWORD {
    static_cast<Box*>(p)->f();
    return 0;
  };
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, start, &box, 0, &id);
  EXPECT_NE(t, nullptr);
  if (idOut) *idOut = id;
  EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
  CloseHandle(t);
  return id;
}

// The threads the process has now, the system's count (helpers of a sanitizer included).
inline int ProcessThreadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

}  // namespace usertest
