// "--set Name=Value": a property of the control found by name in its dispatch interface, the
// value's text turned into what the property's put takes by its type description, and the put
// made through Invoke, as a scripting host does. Enumerated properties take their enumerators'
// names (or numbers), booleans true or false (or numbers), colours as the colour options take
// them (#RRGGBB, a name, or the control's own value 0x40FF40), whole numbers as they are.
#pragma once

#include <string>

#include "platform/automation/Dispatch.h"

// False with a message starting "--set: " and naming the property when the name is unknown, the
// property read-only or an object, the text not a value of its type, or the control refused it.
bool SetPropertyByName(IDispatch* control, const std::string& assignment, std::string* error);
