/*
 * Accepts an address only when it starts with a listed scheme, in upper or lower case, and goes on
 * after it.
 */
#include "desktop/outside_address.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace quillon::desktop {
namespace {

constexpr std::string_view kSchemes[] = {"http://", "https://", "mailto:", "tel:"};

bool has_blank_or_control(std::string_view url) {
  // Bytes from 0x80 up pass; as signed chars they would compare below the blank and be refused.
  return std::ranges::any_of(url, [](unsigned char c) { return c <= ' ' || c == 0x7f || c == '"'; });
}

}  // namespace

bool is_outside_address(std::string_view url) {
  if (has_blank_or_control(url)) return false;
  const std::string lowered = ascii_lower(url);
  return std::ranges::any_of(kSchemes, [&lowered](std::string_view scheme) {
    // "tel:" alone fails because its size equals the scheme's, while "TEL:1" passes.
    return lowered.starts_with(scheme) && lowered.size() > scheme.size();
  });
}

Status check_outside_address(std::string_view url) {
  if (is_outside_address(url)) return {};
  return fail("only http, https, mailto and tel addresses are opened outside the window");
}

}  // namespace quillon::desktop
