// The C API's handles: table slot numbers with a generation count, never addresses, so that a
// destroyed, forged or stale handle is recognised and never dereferenced, and a call from a
// thread other than the control's is told apart before it touches the control.
#pragma once

#include <cstdint>
#include <memory>
#include <thread>

class EmbeddedControl;

namespace handles {

enum class Lookup { Found, NoControl, WrongThread };

// Takes the control; its handle, or 0 when the table is full.
std::uintptr_t Add(std::unique_ptr<EmbeddedControl> control);
// The control of a handle, when the calling thread made it.
Lookup Find(std::uintptr_t handle, EmbeddedControl** control);
// Takes the control back out of the table; the handle names nothing from then on.
std::unique_ptr<EmbeddedControl> Remove(std::uintptr_t handle);

}  // namespace handles
