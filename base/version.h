#pragma once
// The program's version, given by the build (the project version in CMakeLists.txt).

#include <string_view>

namespace quillon {

inline constexpr std::string_view kVersion = QUILLON_VERSION;

}  // namespace quillon
