#pragma once
// The name of the platform this build runs on, as the page shows it ("linux", "windows"), and as
// the user's sentences name it ("Linux", "Windows").

#include <string_view>

namespace quillon::platform {

std::string_view os_name();

inline std::string_view os_display_name() { return os_name() == "windows" ? "Windows" : "Linux"; }

}  // namespace quillon::platform
