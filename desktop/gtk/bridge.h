#pragma once
// The page's bridge: a user script defines window.quillonBridge in the page, and its calls arrive
// here as POSTs to quillon://app/bridge. Only the main view showing the page's own origin is answered.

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

// Installs the bridge script into the main view's content manager; answers the view's calls with
// what it returns, for the page's scheme to hand them to. `handlers` must outlive the view.
PageCallHandler install_bridge(WebKitWebView* view, WebKitUserContentManager* content, const BridgeHandlers* handlers);

// Hands an address to the user's default handler when its scheme is http, https, mailto or tel.
// `done` (optional) learns the outcome on the event-loop thread; the error is the system's text.
void open_external_address(std::string_view url, std::function<void(Status)> done = {});

}  // namespace quillon::desktop::gtk
