#include "desktop/content_type.h"

#include <array>
#include <utility>

namespace quillon::desktop {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".ttf", "font/ttf"},
    {".txt", "text/plain; charset=utf-8"},
}};

}  // namespace

std::string_view content_type_of(std::string_view path) {
  for (const auto& [suffix, type] : kContentTypes)
    if (path.ends_with(suffix)) return type;
  return "application/octet-stream";
}

}  // namespace quillon::desktop
