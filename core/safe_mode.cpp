/*
 * Decides from the environment whether system writes are refused; ensure_not_safe_mode gives
 * callers that decision as a Status.
 */
#include "core/safe_mode.h"

#include <cstdlib>

#include "base/text.h"

namespace quillon {

bool safe_mode_value_enables(const char* value) {
  // getenv gives null for an unset variable, which means off.
  if (!value) return false;
  const std::string_view text(value);
  if (!is_valid_utf8(text)) return false;
  return text == "1" || iequals_ascii(text, "true");
}

bool is_safe_mode() { return safe_mode_value_enables(std::getenv("QUILLON_SAFE_MODE")); }

Status ensure_not_safe_mode() {
  if (is_safe_mode()) return fail(std::string(kSafeModeRefusal));
  return {};
}

}  // namespace quillon
