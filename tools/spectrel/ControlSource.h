// Where the spectrel host gets the control: from the module --module names; else through the
// platform by the name "OndrelSpectrel2.Spectrel2", when that class is registered and its module
// loads; else from the module built with this program. Every command that hosts the control asks
// here.
#pragma once

#include <string>

#include "platform/com/Unknown.h"

constexpr const char* ControlProgId = "OndrelSpectrel2.Spectrel2";
constexpr const char* ControlModuleName = "OndrelSpectrel2.so";
// The folder that holds the module beside the libraries, installed and in the build tree alike.
constexpr const char* ControlModuleFolder = "ondrelspectrel2";

// The module a --module option named (empty: none), for the creations that follow.
void SetControlModule(const std::string& path);

struct ControlOrigin {
  enum class Kind { NamedModule, Registered, BuiltModule };
  Kind kind = Kind::BuiltModule;
  std::string module;  // the module the control's code comes from, as the loader mapped it
};

// The control's class object, and where it came from. A registered class whose module does not
// load gives way to the module built with this program, with one line on standard error that
// says so (once a process), so that a registration gone stale does not stop every command. False
// with a message: a named module that cannot be loaded or has no class object, a registered
// class that cannot be created with no built module to fall back on (with the platform's reason),
// a registry that cannot be read.
bool GetControlClassObject(IClassFactory** factory, ControlOrigin* origin, std::string* error);

// What the registry says of the control's name: not registered, or registered to a module that
// does or does not give the control's class object. False when the registry cannot be read.
struct ControlRegistration {
  bool registered = false;
  std::string module;  // the module its class names, as registered
  bool loads = false;
  std::string why;  // why it does not load
};
bool ReadControlRegistration(ControlRegistration* registration, std::string* error);

// The module built with this program: OndrelSpectrel2.so beside the program, else in
// ControlModuleFolder beside the platform library the program runs on (where the install step
// puts it, and where the build tree links it), with links resolved. Empty when none exists.
std::string BuiltModulePath();
