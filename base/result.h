#pragma once
// A fallible operation answers its value or the user's sentence; never an exception across a seam.

#include <expected>
#include <string>

namespace quillon {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace quillon
