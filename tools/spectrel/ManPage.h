// The spectrel manual page, spectrel(1), made from the commands' tables when the tool is built:
// every command with its usage, what it does and each of its options, as --help says them.
#pragma once

#include <string>
#include <vector>

#include "tools/spectrel/Command.h"

// The page in the man macros (groff -man), for the commands given.
std::string ManPage(const std::vector<Command>& commands);

// Text set as roff takes it literally: backslashes, dashes and a leading dot or quote escaped,
// no-break spaces as unbreakable spaces.
std::string RoffEscape(const std::string& text);
