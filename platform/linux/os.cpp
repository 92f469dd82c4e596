/*
 * Gives the platform's name on Linux as a fixed string.
 */
#include "platform/os.h"

namespace quillon::platform {

std::string_view os_name() { return "linux"; }

}  // namespace quillon::platform
