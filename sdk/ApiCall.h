// What every function of the C API does around its work: finds the control for the calling
// thread, turns any failure into a status with the thread's message, catches what the C++ below
// may throw, and hands the host the callbacks the call caused once the control's own code is done.
#pragma once

#include <string>
#include <utility>

#include "sdk/EmbeddedControl.h"
#include "sdk/spectrel.h"

namespace api {

// The calling thread's message about its last call.
const char* LastMessage();

// Sets the calling thread's message for status ("no error" for SPECTREL_OK, the status's own
// description when there is no message) and returns status.
int Finish(int status, const std::string& message = {});

// Runs body; a throw becomes SPECTREL_NO_MEMORY or SPECTREL_ERROR.
int Guarded(int (*body)(void*), void* context) noexcept;

// Whether a call may come while another call on the same control is under way (from one of the
// callbacks that call causes): calls that end the control or pump its queue may not.
enum class InCallback { Allowed, Refused };

// Finds handle's control on the calling thread and calls body(control, &why); then hands the
// host the control's callbacks. SPECTREL_NO_CONTROL, SPECTREL_WRONG_THREAD or SPECTREL_MISUSE
// without calling body.
int WithControl(spectrel* handle, InCallback rule, int (*body)(EmbeddedControl&, std::string*, void*), void* context);

template <class Body>
int OnControl(spectrel* handle, Body&& body, InCallback rule = InCallback::Allowed) {
  auto call = [](EmbeddedControl& control, std::string* why, void* context) -> int {
    return (*static_cast<Body*>(context))(control, why);
  };
  return WithControl(handle, rule, call, &body);
}

template <class Body>
int Run(Body&& body) {
  auto call = [](void* context) -> int { return (*static_cast<Body*>(context))(); };
  return Guarded(call, &body);
}

// The controls of the calling thread, for handing on what one pump of its queue caused.
void AddThreadControl(EmbeddedControl* control);
void RemoveThreadControl(EmbeddedControl* control);
void DeliverThreadCallbacks();

}  // namespace api
