#pragma once
// The page's own addresses: quillon://app/… is the page compiled into the program. Which
// addresses belong to it, and which of its resources an address may name.

#include <string>
#include <string_view>

namespace quillon::desktop::gtk {

inline constexpr std::string_view kPageStartUri = "quillon://app/index.html";
// The page's origin as a request's Origin header names it, and the address its bridge calls go to.
inline constexpr std::string_view kPageOrigin = "quillon://app";
inline constexpr std::string_view kBridgeUri = "quillon://app/bridge";

// True for addresses of the page's own origin.
bool is_page_uri(std::string_view uri);

// The resource path of a page address's path, or empty for a path that leaves the page folder.
std::string page_resource_path(std::string_view uri_path);

// The resource a request of the page's scheme asks for (its address and its path), or empty when
// the address is not of the page's origin or the path leaves the page folder.
std::string page_asset_for(std::string_view uri, std::string_view uri_path);

}  // namespace quillon::desktop::gtk
