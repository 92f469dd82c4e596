#include "platform/linux/desktop/page_fonts.h"

namespace quillon::platform::gtk {
namespace {

// The page's own list leads with the macOS and Windows families. WebKitGTK asks fontconfig for each
// family before the first one it has, again for every size and weight the page draws with, and each
// miss is a search of all the system's fonts: on a desktop with one CJK font that came to some
// 200 ms of the first paint. Here the window asks for the Linux families first. These fonts carry
// Latin letters too, and were already the ones drawn when nothing before them was found.
constexpr char kLinuxFonts[] =
    ":root { --font-sans: \"Noto Sans CJK SC\", \"Source Han Sans SC\", \"WenQuanYi Micro Hei\", sans-serif "
    "!important; }";

}  // namespace

void install_page_fonts(WebKitUserContentManager* content) {
  const char* allowed[] = {"quillon://app/*", nullptr};
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(kLinuxFonts, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, allowed, nullptr);
  webkit_user_content_manager_add_style_sheet(content, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace quillon::platform::gtk
