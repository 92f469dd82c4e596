#pragma once
// The read-only safe mode: on exactly when QUILLON_SAFE_MODE is "1" or "true" in any ASCII case.
// Read afresh on every call; there is no cached flag.

#include <string_view>

#include "base/result.h"

namespace quillon {

inline constexpr std::string_view kSafeModeRefusal = "当前处于 QUILLON_SAFE_MODE=1 安全模式，已拦截系统网络写操作。";

bool is_safe_mode();
// Success when safe mode is off; the refusal text when it is on.
Status ensure_not_safe_mode();

// The decision for one value of the variable (none when it is not set).
bool safe_mode_value_enables(const char* value);

}  // namespace quillon
