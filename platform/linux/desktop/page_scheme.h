#pragma once
// The page's own address space: quillon://app/… serves the page compiled into the program.
// The scheme is registered as secure, so the page runs in a secure context.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace quillon::platform::gtk {

inline constexpr std::string_view kPageStartUri = "quillon://app/index.html";

// True for addresses of the page's own origin.
bool is_page_uri(std::string_view uri);

// The resource path of a page address's path, or none for a path that leaves the page folder.
std::string page_resource_path(std::string_view uri_path);

void register_page_scheme(WebKitWebContext* context);

}  // namespace quillon::platform::gtk
