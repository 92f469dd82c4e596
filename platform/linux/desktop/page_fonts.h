#pragma once
// The fonts the page is drawn with in the shell's window.

#include <webkit2/webkit2.h>

namespace quillon::platform::gtk {

// Puts the CJK families of Linux desktops at the head of the page's sans-serif list.
void install_page_fonts(WebKitUserContentManager* content);

}  // namespace quillon::platform::gtk
