// A value from outside (an environment variable, a path, a device name) as
// a message shows it: as it is when it is plain printable text, otherwise
// in double quotes with C's escapes, so that a newline or a control
// character in it never splits or garbles the message's line.
#pragma once

#include <string>
#include <string_view>

std::string TEXT_shown(std::string_view value);
