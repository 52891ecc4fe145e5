// The C API: version, messages, creation and the live clock. The other functions are in
// SpectrelProperties.cpp, SpectrelSound.cpp and SpectrelPicture.cpp.
#include "sdk/spectrel.h"

#include <cstdint>

#include "platform/user/User.h"
#include "sdk/ApiCall.h"
#include "sdk/HandleTable.h"

namespace {

bool SizeFits(int width, int height) {
  return width >= SPECTREL_MIN_WIDTH && height >= SPECTREL_MIN_HEIGHT && width <= SPECTREL_MAX_SIDE &&
         height <= SPECTREL_MAX_SIDE;
}

std::string SizeMessage(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height) + " is outside the sizes a control takes, " +
         std::to_string(SPECTREL_MIN_WIDTH) + "x" + std::to_string(SPECTREL_MIN_HEIGHT) + " to " +
         std::to_string(SPECTREL_MAX_SIDE) + "x" + std::to_string(SPECTREL_MAX_SIDE);
}

}  // namespace

extern "C" {

const char* spectrel_version(void) { return SPECTREL_VERSION; }

int spectrel_version_number(void) { return SPECTREL_VERSION_NUMBER; }

const char* spectrel_errmsg(void) { return api::LastMessage(); }

const char* spectrel_errstr(int status) {
  switch (status) {
    case SPECTREL_OK: return "no error";
    case SPECTREL_ERROR: return "the control failed";
    case SPECTREL_INVALID: return "a null pointer, an unknown constant, or a size or stride that does not fit";
    case SPECTREL_RANGE: return "a number outside what the call takes";
    case SPECTREL_NO_CONTROL: return "the handle names no control";
    case SPECTREL_WRONG_THREAD: return "the control belongs to another thread";
    case SPECTREL_UNKNOWN_NAME: return "no property of that name";
    case SPECTREL_READ_ONLY: return "the property can be read, not set";
    case SPECTREL_BAD_VALUE: return "the text is not a value the property takes";
    case SPECTREL_TOO_SMALL: return "the buffer is too small";
    case SPECTREL_NEED_AUDIO: return "that moment needs audio that has not been pushed yet";
    case SPECTREL_WRONG_CLOCK: return "the call belongs to the other clock";
    case SPECTREL_NO_MEMORY: return "out of memory";
    case SPECTREL_NO_MODULE: return "the control's module cannot be loaded";
    case SPECTREL_BAD_SAVED: return "not a saved control, or a damaged one";
    case SPECTREL_IO: return "a file cannot be read";
    case SPECTREL_MISUSE: return "not allowed now";
    default: return "unknown status";
  }
}

int spectrel_create(int width, int height, const char* module, spectrel** control) {
  return api::Run([&]() -> int {
    if (!control) return api::Finish(SPECTREL_INVALID, "control (where the handle goes) is null");
    *control = nullptr;
    if (!SizeFits(width, height)) return api::Finish(SPECTREL_RANGE, SizeMessage(width, height));
    std::unique_ptr<EmbeddedControl> made;
    std::string why;
    const int status = EmbeddedControl::Create(width, height, module ? module : "", &made, &why);
    if (status != SPECTREL_OK) return api::Finish(status, why);
    EmbeddedControl* object = made.get();
    const std::uintptr_t handle = handles::Add(std::move(made));
    if (!handle) return api::Finish(SPECTREL_NO_MEMORY, "too many controls at once");
    object->SetHandle(reinterpret_cast<spectrel*>(handle));
    api::AddThreadControl(object);
    *control = reinterpret_cast<spectrel*>(handle);
    return api::Finish(SPECTREL_OK);
  });
}

int spectrel_destroy(spectrel* control) {
  return api::Run([&]() -> int {
    if (!control) return api::Finish(SPECTREL_OK);
    EmbeddedControl* object = nullptr;
    switch (handles::Find(reinterpret_cast<std::uintptr_t>(control), &object)) {
      case handles::Lookup::NoControl:
        return api::Finish(SPECTREL_NO_CONTROL, "the handle names no control (destroyed, or never made)");
      case handles::Lookup::WrongThread:
        return api::Finish(SPECTREL_WRONG_THREAD, "the control belongs to another thread");
      case handles::Lookup::Found: break;
    }
    if (object->Busy())
      return api::Finish(SPECTREL_MISUSE, "a control cannot be destroyed from inside one of its own callbacks");
    api::RemoveThreadControl(object);
    handles::Remove(reinterpret_cast<std::uintptr_t>(control)).reset();
    return api::Finish(SPECTREL_OK);
  });
}

int spectrel_resize(spectrel* control, int width, int height) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!SizeFits(width, height)) {
      *why = SizeMessage(width, height);
      return SPECTREL_RANGE;
    }
    return c.Resize(width, height, why);
  });
}

int spectrel_size(spectrel* control, int* width, int* height) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string* why) -> int {
    if (!width || !height) {
      *why = "width or height is null";
      return SPECTREL_INVALID;
    }
    *width = c.Width();
    *height = c.Height();
    return SPECTREL_OK;
  });
}

int spectrel_set_live(spectrel* control, int live) {
  return api::OnControl(
      control, [&](EmbeddedControl& c, std::string* why) -> int { return c.SetLive(live != 0, why); },
      api::InCallback::Refused);
}

int spectrel_fd(spectrel* control, int* fd) {
  return api::OnControl(control, [&](EmbeddedControl&, std::string* why) -> int {
    if (!fd) {
      *why = "fd is null";
      return SPECTREL_INVALID;
    }
    *fd = UserQueueDescriptor();
    if (*fd < 0) {
      *why = "no descriptor can be made for the thread's queue (out of descriptors)";
      return SPECTREL_ERROR;
    }
    return SPECTREL_OK;
  });
}

int spectrel_dispatch(spectrel* control) {
  return api::OnControl(
      control,
      [&](EmbeddedControl& c, std::string* why) -> int {
        const int status = c.Dispatch(why);
        // The pump served every control of the thread; each hears what it caused.
        api::DeliverThreadCallbacks();
        return status;
      },
      api::InCallback::Refused);
}

int spectrel_on_picture(spectrel* control, spectrel_picture_fn callback, void* user) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string*) -> int {
    c.OnPicture(callback, user);
    return SPECTREL_OK;
  });
}

int spectrel_on_event(spectrel* control, spectrel_event_fn callback, void* user) {
  return api::OnControl(control, [&](EmbeddedControl& c, std::string*) -> int {
    c.OnEvent(callback, user);
    return SPECTREL_OK;
  });
}

}  // extern "C"
