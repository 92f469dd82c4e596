#include "desktop/gtk/navigation_policy.h"

#include "desktop/gtk/page_address.h"
#include "desktop/outside_address.h"

namespace quillon::desktop::gtk {
namespace {

PolicyVerdict open_outside_or_ignore(std::string_view uri, bool user_gesture) {
  return user_gesture && is_outside_address(uri) ? PolicyVerdict::open_outside : PolicyVerdict::ignore;
}

}  // namespace

PolicyVerdict main_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture) {
  if (request == PolicyRequest::response) return PolicyVerdict::proceed;
  if (request == PolicyRequest::navigation && is_page_uri(uri)) return PolicyVerdict::proceed;
  return open_outside_or_ignore(uri, user_gesture);
}

PolicyVerdict outside_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture) {
  // quillon's own page shown here would have no bridge: an outside page may not load it.
  if (request == PolicyRequest::navigation && has_page_scheme(uri)) return PolicyVerdict::ignore;
  if (request != PolicyRequest::new_window) return PolicyVerdict::proceed;
  return open_outside_or_ignore(uri, user_gesture);
}

}  // namespace quillon::desktop::gtk
