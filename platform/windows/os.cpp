/*
 * Names the platform with a string that lives for the whole program.
 */
#include "platform/os.h"

namespace quillon::platform {

std::string_view os_name() { return "windows"; }

}  // namespace quillon::platform
