/*
 * Decides what a web view does with a request from its kind, its address and whether the user
 * caused it. Both policies share one fallback: an address leaves for the default handler only
 * after a user gesture and only with an allowed scheme; otherwise nothing happens.
 */
#include "desktop/gtk/navigation_policy.h"

#include <glib.h>

#include <array>
#include <memory>
#include <string>

#include "base/text.h"
#include "desktop/gtk/page_address.h"

namespace quillon::desktop::gtk {
namespace {

PolicyVerdict open_outside_or_ignore(std::string_view uri, bool user_gesture) {
  return user_gesture && is_outside_address(uri) ? PolicyVerdict::open_outside : PolicyVerdict::ignore;
}

}  // namespace

bool is_outside_address(std::string_view uri) {
  const std::string address(uri);
  std::unique_ptr<gchar, decltype(&g_free)> scheme(g_uri_parse_scheme(address.c_str()), &g_free);
  // An empty or relative address has no scheme and is refused here.
  if (!scheme) return false;
  static constexpr std::array<std::string_view, 4> kAllowed{"http", "https", "mailto", "tel"};
  for (std::string_view wanted : kAllowed)
    if (iequals_ascii(scheme.get(), wanted)) return true;
  return false;
}

PolicyVerdict main_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture) {
  if (request == PolicyRequest::response) return PolicyVerdict::proceed;
  // A new window on a page address does not pass here; its scheme is not an outside one, so it
  // ends as ignore.
  if (request == PolicyRequest::navigation && is_page_uri(uri)) return PolicyVerdict::proceed;
  return open_outside_or_ignore(uri, user_gesture);
}

PolicyVerdict outside_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture) {
  if (request != PolicyRequest::new_window) return PolicyVerdict::proceed;
  return open_outside_or_ignore(uri, user_gesture);
}

}  // namespace quillon::desktop::gtk
