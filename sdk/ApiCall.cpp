#include "sdk/ApiCall.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "sdk/HandleTable.h"

namespace api {
namespace {

thread_local std::string t_message = "no error";
thread_local std::vector<EmbeddedControl*> t_controls;

}  // namespace

const char* LastMessage() { return t_message.c_str(); }

int Finish(int status, const std::string& message) {
  try {
    t_message = status == SPECTREL_OK ? "no error" : message.empty() ? spectrel_errstr(status) : message;
  } catch (...) {
    // No room for the message: the code alone says what went wrong.
  }
  return status;
}

int Guarded(int (*body)(void*), void* context) noexcept {
  try {
    return body(context);
  } catch (const std::bad_alloc&) {
    return Finish(SPECTREL_NO_MEMORY, "out of memory");
  } catch (...) {
    return Finish(SPECTREL_ERROR, "an unexpected failure inside the library");
  }
}

int WithControl(spectrel* handle, InCallback rule, int (*body)(EmbeddedControl&, std::string*, void*), void* context) {
  EmbeddedControl* control = nullptr;
  switch (handles::Find(reinterpret_cast<std::uintptr_t>(handle), &control)) {
    case handles::Lookup::NoControl:
      return Finish(SPECTREL_NO_CONTROL, handle ? "the handle names no control (destroyed, or never made)"
                                                : "the control is null");
    case handles::Lookup::WrongThread:
      return Finish(SPECTREL_WRONG_THREAD, "the control belongs to another thread");
    case handles::Lookup::Found: break;
  }
  if (rule == InCallback::Refused && control->Busy())
    return Finish(SPECTREL_MISUSE, "not allowed from inside a callback, while a call on the control is under way");
  std::string why;
  int status = SPECTREL_ERROR;
  control->Enter();
  try {
    status = body(*control, &why, context);
    control->DeliverCallbacks();
  } catch (const std::bad_alloc&) {
    status = SPECTREL_NO_MEMORY;
    why = "out of memory";
  } catch (...) {
    status = SPECTREL_ERROR;
    why = "an unexpected failure inside the library";
  }
  control->Leave();
  return Finish(status, why);
}

void AddThreadControl(EmbeddedControl* control) { t_controls.push_back(control); }

void RemoveThreadControl(EmbeddedControl* control) {
  t_controls.erase(std::remove(t_controls.begin(), t_controls.end(), control), t_controls.end());
}

void DeliverThreadCallbacks() {
  // A callback may destroy another control of the thread: each is looked up again before use.
  const std::vector<EmbeddedControl*> controls = t_controls;
  for (EmbeddedControl* control : controls) {
    if (std::find(t_controls.begin(), t_controls.end(), control) == t_controls.end()) continue;
    control->Enter();  // so that its callbacks cannot destroy it under this loop
    control->DeliverCallbacks();
    control->Leave();
  }
}

}  // namespace api
