#pragma once
// What the windows let their web views do. The main view shows only the page, so an outside page
// never runs where the bridge is; an outside page's own new windows go to the user's browser.

#include <string_view>

namespace quillon::desktop::gtk {

// An address handed to the user's default handler: its scheme is http, https, mailto or tel.
bool is_outside_address(std::string_view uri);

enum class PolicyRequest { navigation, new_window, response };

enum class PolicyVerdict {
  proceed,       // WebKit goes on as it would
  ignore,        // nothing happens
  open_outside,  // nothing happens in the view; the address goes to the user's default handler
};

// The main window's view. `uri` is empty when the request has none.
PolicyVerdict main_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture);

// A window that shows an outside page (the check-up window).
PolicyVerdict outside_view_policy(PolicyRequest request, std::string_view uri, bool user_gesture);

}  // namespace quillon::desktop::gtk
