/*
 * Maps addresses of the page's origin to paths of compiled-in resources, with an empty string as
 * the refusal.
 */
#include "desktop/gtk/page_address.h"

#include "base/text.h"

namespace quillon::desktop::gtk {
namespace {

constexpr std::string_view kResourceRoot = "/io/quillon/Shield/page";

}  // namespace

bool is_page_uri(std::string_view uri) {
  return uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with('/');
}

std::string page_resource_path(std::string_view uri_path) {
  std::string_view path = uri_path;
  if (const size_t end = path.find_first_of("?#"); end != std::string_view::npos) path = path.substr(0, end);
  if (path.empty() || path == "/") return std::string(kResourceRoot) + "/index.html";
  if (!path.starts_with('/')) return {};
  // Segments are compared undecoded, so any '%' is refused; otherwise "%2e%2e" would slip past the
  // ".." test. "/js/a.js?v=2" becomes the root plus "/js/a.js".
  for (const std::string& segment : split(std::string(path.substr(1)), "/"))
    if (segment.empty() || segment == "." || segment == ".." || segment.find('%') != std::string::npos) return {};
  return std::string(kResourceRoot) + std::string(path);
}

std::string page_asset_for(std::string_view uri, std::string_view uri_path) {
  if (!is_page_uri(uri)) return {};
  return page_resource_path(uri_path);
}

}  // namespace quillon::desktop::gtk
