#pragma once
// The fonts the page is drawn with in the shell's window.

#include <webkit2/webkit2.h>

namespace quillon::desktop::gtk {

// Makes the page's font lists name only the families this system has, the CJK families of Linux
// desktops first.
void install_page_fonts(WebKitUserContentManager* content);

}  // namespace quillon::desktop::gtk
