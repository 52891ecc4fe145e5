// Work run on a thread of its own that is an apartment for the work's duration, while this thread
// serves its own queue, so that calls the work makes through marshalled references back here are
// served. Returns once the thread has ended.
#pragma once

#include <functional>

#include "platform/com/Apartment.h"
#include "platform/user/User.h"

inline bool RunInOtherApartment(const std::function<void()>& work) {
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        CoInitialize(nullptr);
        (*static_cast<const std::function<void()>*>(parameter))();
        CoUninitialize();
        return 0;
      },
      const_cast<std::function<void()>*>(&work), 0, nullptr);
  if (!thread) return false;
  const bool waited = WaitWithMessageLoop(thread) != FALSE;
  CloseHandle(thread);
  return waited;
}
