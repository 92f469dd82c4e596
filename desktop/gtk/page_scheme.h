#pragma once
// The page's own address space: quillon://app/… serves the page compiled into the program, and
// hands the page's calls to quillon://app/bridge on. The scheme is registered as secure, so the page
// runs in a secure context.

#include <webkit2/webkit2.h>

#include <functional>

#include "desktop/gtk/page_address.h"

namespace quillon::desktop::gtk {

// Answers one request to the bridge's address; it must finish the request, now or later.
using PageCallHandler = std::function<void(WebKitURISchemeRequest*)>;

void register_page_scheme(WebKitWebContext* context, PageCallHandler calls);

}  // namespace quillon::desktop::gtk
