// The bash completion of spectrel, made from the commands' tables when the tool is built: the
// commands, each command's options, the words an option's value takes, files or folders where an
// option or operand names one.
#pragma once

#include <string>
#include <vector>

#include "tools/spectrel/Command.h"

// A script for bash to source; it completes "spectrel" through the function _spectrel.
std::string BashCompletion(const std::vector<Command>& commands);
