#pragma once
// The page's bridge: the page's own sender posts its calls to quillon://app/bridge, and they arrive
// here. Only the main view showing the page's own origin is answered.

#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "base/command_outcome.h"
#include "desktop/gtk/page_scheme.h"

namespace quillon::desktop::gtk {

struct BridgeHandlers {
  // Runs a named command; `reply` may be called on any thread.
  std::function<void(std::string_view command, const Json& args, CommandReply reply)> dispatch;
};

// Answers the main view's calls, for the page's scheme to hand them to. `handlers` must outlive the view.
PageCallHandler bridge_for(WebKitWebView* view, const BridgeHandlers* handlers);

// Hands an address to the user's default handler when its scheme is http, https, mailto or tel.
// `done` (optional) learns the outcome on the event-loop thread; the error is the system's text.
void open_external_address(std::string_view url, std::function<void(Status)> done = {});

}  // namespace quillon::desktop::gtk
