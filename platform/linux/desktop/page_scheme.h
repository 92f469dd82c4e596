#pragma once
// The page's own address space: quillon://app/… serves the page compiled into the program.
// The scheme is registered as secure, so the page runs in a secure context.

#include <webkit2/webkit2.h>

#include "platform/linux/desktop/page_address.h"

namespace quillon::platform::gtk {

void register_page_scheme(WebKitWebContext* context);

}  // namespace quillon::platform::gtk
