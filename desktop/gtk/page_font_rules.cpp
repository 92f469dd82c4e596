#include "desktop/gtk/page_font_rules.h"

#include <array>

namespace quillon::desktop::gtk {
namespace {

// The page's own lists lead with the macOS and Windows families. WebKitGTK asks fontconfig for each
// family before the first one it has, again for every size and weight the page draws with, and each
// miss is a search of all the system's fonts: tens of milliseconds of the first paint, twice over
// before the page shows its records. So the window names only what the system has, in the order the
// window has always drawn them: the Linux CJK families first (they carry Latin letters too), then
// the page's own monospace families.
constexpr std::array<std::string_view, 3> kSansFamilies{"Noto Sans CJK SC", "Source Han Sans SC",
                                                        "WenQuanYi Micro Hei"};
constexpr std::array<std::string_view, 5> kMonoFamilies{"SF Mono", "SFMono-Regular", "Menlo", "Monaco", "Consolas"};

template <size_t N>
std::string family_list(const std::array<std::string_view, N>& families, std::string_view generic,
                        const std::function<bool(std::string_view)>& installed) {
  std::string list;
  for (std::string_view family : families)
    if (installed(family)) list += "\"" + std::string(family) + "\", ";
  return list + std::string(generic);
}

}  // namespace

std::string page_font_rules(const std::function<bool(std::string_view family)>& installed) {
  return ":root { --font-sans: " + family_list(kSansFamilies, "sans-serif", installed) +
         " !important; --font-mono: " + family_list(kMonoFamilies, "monospace", installed) + " !important; }";
}

}  // namespace quillon::desktop::gtk
