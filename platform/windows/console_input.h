#pragma once
// Lines typed into a console, as UTF-8. A console hands its input over as UTF-16 (ReadConsoleW);
// reading it as bytes would give the console's code page, which cannot hold every character.

#include <streambuf>

namespace quillon::platform {

// A stream buffer over the console of standard input, for the whole process; none when standard
// input is not a console (a pipe or a file is read as bytes). Each line ends in "\n"; a line that
// starts with Ctrl+Z ends the input, as it does for the system's own tools.
std::streambuf* console_input_buffer();

}  // namespace quillon::platform
