/*
 * Judges a zone name by its length, shape and characters alone, without checking that such a zone
 * exists.
 */
#include "hostnet/iana_zone.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace quillon {
namespace {

bool is_zone_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '/' || c == '_';
}

}  // namespace

bool is_valid_iana_zone(std::string_view name) {
  const std::string trimmed = trim(name);
  if (trimmed.empty() || trimmed.size() > 64) return false;
  // "UTC" fails here for want of a slash, and "Asia/../Tokyo" for its two dots.
  if (trimmed.find('/') == std::string::npos || trimmed.find("..") != std::string::npos) return false;
  if (trimmed.front() == '/' || trimmed.back() == '/') return false;
  return std::all_of(trimmed.begin(), trimmed.end(), is_zone_character);
}

}  // namespace quillon
