#pragma once
// The name of the platform this build runs on, as the page shows it ("linux", "windows").

#include <string_view>

namespace quillon::platform {

std::string_view os_name();

}  // namespace quillon::platform
