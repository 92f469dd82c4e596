#pragma once
// The program's command line and standard streams as the command surface expects them on every
// platform: arguments as UTF-8 text, and standard input and output carrying UTF-8 bytes unchanged
// (a line ends in "\n" alone).

#include <string>
#include <vector>

namespace quillon::platform {

// The program's arguments, its own name first, as UTF-8 (Linux: argv as it is; Windows: the
// UTF-16 command line, since argv there is in the ANSI code page and loses other characters).
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes standard input, output and error carry UTF-8, whether they are pipes, files or a console.
// Called once, by the command-line forms only, before they read or write. On Windows the program
// has no console of its own (a window program opens none); standard streams its starter did not
// hand over are taken from the console of the prompt that started it, when there is one.
void use_utf8_standard_streams();

}  // namespace quillon::platform
