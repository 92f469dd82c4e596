#include "platform/process_arguments.h"

namespace quillon::platform {

// Arguments and streams are bytes on Linux; the user's locale is UTF-8.
std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void use_utf8_standard_streams() {}

}  // namespace quillon::platform
