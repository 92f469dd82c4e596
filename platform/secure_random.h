#pragma once
// The system's cryptographically secure random source.

#include <cstdint>
#include <span>

#include "base/result.h"

namespace quillon::platform {

// Fills the whole buffer. The error is the system's text.
Status fill_secure_random(std::span<std::uint8_t> buffer);

}  // namespace quillon::platform
