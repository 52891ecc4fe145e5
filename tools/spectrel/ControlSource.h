// Where the spectrel host gets the control: from the module --module names; else through the
// platform by the name "OndrelSpectrel2.Spectrel2", when that class is registered; else from the
// module built with this program. Every command that hosts the control asks here.
#pragma once

#include <string>

#include "platform/com/Unknown.h"

constexpr const char* ControlProgId = "OndrelSpectrel2.Spectrel2";
constexpr const char* ControlModuleName = "OndrelSpectrel2.so";

// The module a --module option named (empty: none), for the creations that follow.
void SetControlModule(const std::string& path);

struct ControlOrigin {
  enum class Kind { NamedModule, Registered, BuiltModule };
  Kind kind = Kind::BuiltModule;
  std::string module;  // the module the control's code comes from, as the loader mapped it
};

// The control's class object, and where it came from. False with a message: a module that
// cannot be loaded or has no class object, a registered class that cannot be created (with the
// platform's reason), a registry that cannot be read.
bool GetControlClassObject(IClassFactory** factory, ControlOrigin* origin, std::string* error);

// The module built with this program: OndrelSpectrel2.so beside it, else where the build put
// it. Empty when neither exists.
std::string BuiltModulePath();
